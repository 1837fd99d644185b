/*
 * Takes a port's problem line from its row in the port listing.
 */
#include "worker/PortCheck.h"

#include "platform/serial/PortListing.h"

std::optional<std::string> CheckPort(int port) {
    const platform::ListedPort row = platform::PortListing::One(port);
    if (row.state == platform::PortState::Free) {
        return std::nullopt;
    }
    return row.problem;
}

std::optional<std::string> CheckPort(const platform::PortName& name) {
    if (name.com != 0) {
        return CheckPort(name.com);
    }
    // With com 0, nullopt means the port was not checked, not that it was found free.
    return std::nullopt;
}
