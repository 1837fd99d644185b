#include "worker/PortCheck.h"

#include "platform/serial/ComPortMap.h"
#include "platform/serial/PortProbe.h"

std::optional<std::string> CheckPort(int port) {
    const std::string name = "COM" + std::to_string(port);
    const platform::ProbeResult probe = platform::ProbeComPort(port);
    switch (probe.state) {
    case platform::PortProbe::Present:
        return std::nullopt;
    case platform::PortProbe::AccessDenied:
        return name + " (" + probe.device +
               ") is present but not accessible: add your user to the dialout group and log in "
               "again.";
    case platform::PortProbe::Absent:
        break;
    }
    if (!probe.device.empty()) {
        return name + " (" + probe.device +
               ") cannot be opened: the device is gone or held by another program; plug the "
               "adapter in or start the controller, then try again.";
    }
    const std::string folder = platform::ComPortMap::PortsDir();
    return name + " does not exist: no device is mapped as " + name + " in " + folder +
           " (map one with: ln -s /dev/ttyUSB0 " + folder + "/" + name + ").";
}
