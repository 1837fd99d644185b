/*
 * Combines the port limits of two configuration files into one number, opening the user's file
 * only once the system-wide one has turned out not to be locked.
 */
#include "image/StationConfigPorts.h"

#include <algorithm>

int StationConfigPorts::Highest(const std::string& builtIn) {
    return Highest(ApprovedImages::SystemFile(builtIn).file, ApprovedImages::UserFile());
}

int StationConfigPorts::Highest(const std::string& systemFile, const std::string& userFile) {
    const StationConfig system = ApprovedImages::ReadFile(systemFile);
    if (system.locked) {
        return system.highestPort.value_or(StationConfig::DefaultHighestPort);
    }
    const StationConfig user = ApprovedImages::ReadFile(userFile);
    if (!user.highestPort) {
        return system.highestPort.value_or(StationConfig::DefaultHighestPort);
    }
    if (!system.highestPort) {
        return *user.highestPort;
    }
    // System-wide 64 and user 32 give 32; system-wide 16 and user 32 stay at 16.
    return std::min(*system.highestPort, *user.highestPort);
}
