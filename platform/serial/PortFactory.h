#pragma once

#include "platform/serial/Port.h"

#include <memory>
#include <string>

namespace platform {

// The one place that knows what kind of line a COM name's target stands for.
class PortFactory {
public:
    // The line for a target as ComPortMap::TargetFor hands it out: a device path, or a network
    // address ("tcp://HOST:PORT", "rfc2217://HOST:PORT").
    static std::unique_ptr<Port> For(const std::string& target);
};

} // namespace platform
