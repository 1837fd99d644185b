#include "platform/serial/PortProbe.h"

#include "platform/serial/ComPortMap.h"
#include "platform/serial/DeviceCheck.h"

namespace platform {

ProbeResult ProbeComPort(int n) {
    try {
        const std::optional<std::string> device = ComPortMap::DeviceFor(n);
        if (!device) {
            return {PortProbe::Absent, {}};
        }
        switch (DeviceCheck::Of(*device).state) {
        case DeviceState::Terminal:
            return {PortProbe::Present, *device};
        case DeviceState::AccessDenied:
            return {PortProbe::AccessDenied, *device};
        case DeviceState::Busy:
            // Another program holding the line exclusively: the port is there, and opening it
            // will say who is in the way.
            return {PortProbe::Present, *device};
        default:
            return {PortProbe::Absent, *device};
        }
    } catch (...) {
        return {PortProbe::Absent, {}};
    }
}

} // namespace platform
