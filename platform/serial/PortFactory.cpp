#include "platform/serial/PortFactory.h"

#include "platform/serial/DevicePort.h"
#include "platform/serial/NetworkAddress.h"
#include "platform/serial/NetworkPort.h"

namespace platform {

std::unique_ptr<Port> PortFactory::For(const std::string& target) {
    // An address that is not well formed still goes to the network port, whose Check() and
    // Open() say what is wrong with it; as a path it would only be "not there".
    if (NetworkAddress::IsAddressLike(target)) {
        return std::make_unique<NetworkPort>(target);
    }
    return std::make_unique<DevicePort>(target);
}

} // namespace platform
