#include "platform/serial/PortFactory.h"

#include "platform/serial/DevicePort.h"

namespace platform {

std::unique_ptr<Port> PortFactory::For(const std::string& target) {
    return std::make_unique<DevicePort>(target);
}

} // namespace platform
