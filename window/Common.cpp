/*
 * Probes a serial port anew on each call, and words the line for an inaccessible one.
 */
#include "window/Common.h"

#include "platform/serial/AccessHint.h"
#include "platform/serial/PortProbe.h"

namespace Common {

// Every probe state but Present gives false.
bool ComPortExists(std::int16_t port) {
    return platform::ProbeComPort(port).state == platform::PortProbe::Present;
}

std::string InaccessiblePortLine(std::int16_t port, const std::string& device) {
    return "COM" + std::to_string(port) + " (" + device +
           ") is present but not accessible: " + platform::AccessHint(device) + ".";
}

} // namespace Common
