#include "records/PortDevice.h"

#include "platform/serial/ComPortMap.h"
#include "platform/serial/NetworkAddress.h"
#include "platform/serial/PortName.h"
#include "platform/serial/SerialLinks.h"

#include <QFileInfo>

using platform::SerialLinks;

PortDevice DescribePort(int port) {
    PortDevice result;
    const std::optional<std::string> target = platform::ComPortMap::TargetFor(port);
    if (!target) {
        return result;
    }
    // A COM name that stands for a network port: the address is all there is to say.
    if (platform::NetworkAddress::IsAddressLike(*target)) {
        result.device = *target;
        return result;
    }
    const QFileInfo linked(QString::fromStdString(*target));
    const QString canonical = linked.canonicalFilePath();
    result.device = canonical.isEmpty() ? *target : canonical.toStdString();
    result.slot = SerialLinks::SlotNamed(*target);
    if (result.slot.empty() && SerialLinks::IsByIdLink(*target)) {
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

PortDevice DescribePort(const std::string& portName) {
    const std::optional<platform::PortName> name = platform::PortName::Parse(portName);
    if (!name) {
        return {};
    }
    if (name->com == 0) {
        return {name->address, std::string(), std::string()};
    }
    return DescribePort(name->com);
}
