#include "worker/PortCheck.h"

#include "platform/serial/PortListing.h"

std::optional<std::string> CheckPort(int port) {
    const platform::ListedPort row = platform::PortListing::One(port);
    if (row.state == platform::PortState::Free) {
        return std::nullopt;
    }
    return row.problem;
}
