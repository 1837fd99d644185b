#include "platform/serial/ResolvedPort.h"

#include "platform/serial/ComPortMap.h"
#include "platform/serial/NetworkAddress.h"
#include "platform/serial/SerialLinks.h"

#include <QFileInfo>

namespace platform {
namespace {

PortDevice DeviceOf(const std::string& target) {
    PortDevice result;
    // A COM name that stands for a network port: the address is all there is to say.
    if (NetworkAddress::IsAddressLike(target)) {
        result.device = target;
        return result;
    }
    const QFileInfo linked(QString::fromStdString(target));
    const QString canonical = linked.canonicalFilePath();
    result.device = canonical.isEmpty() ? target : canonical.toStdString();
    result.slot = SerialLinks::SlotNamed(target);
    if (result.slot.empty() && SerialLinks::IsByIdLink(target)) {
        result.device_id = linked.fileName().toStdString();
        return result;
    }
    // A pinned COM name: the adapter is whichever is in the slot now. A COM name made by hand
    // may also point at /dev/ttyUSB0 directly. Either way, the by-id link of the node names it.
    if (!canonical.isEmpty()) {
        result.device_id = SerialLinks::ByIdNameOf(result.device);
    }
    return result;
}

} // namespace

ResolvedPort ResolvedPort::Of(const PortName& name) {
    ResolvedPort port;
    port.name = name;
    if (name.com == 0) {
        port.target = name.address;
        port.device.device = name.address;
        return port;
    }
    port.target = ComPortMap::TargetFor(name.com);
    if (port.target) {
        port.device = DeviceOf(*port.target);
    }
    return port;
}

ResolvedPort ResolvedPort::Of(int com) {
    return Of(PortName{com, std::string(), "COM" + std::to_string(com)});
}

} // namespace platform
