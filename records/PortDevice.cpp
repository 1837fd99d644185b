#include "records/PortDevice.h"

#include "platform/serial/ComPortMap.h"
#include "platform/serial/NetworkAddress.h"
#include "platform/serial/PortName.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char* const ByIdFolder = "/dev/serial/by-id";

} // namespace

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
    if (linked.absolutePath() == ByIdFolder) {
        result.device_id = linked.fileName().toStdString();
        return result;
    }
    // A pseudo-terminal (a virtual controller) never has a stable name, and looking for one
    // would list the machine's own serial adapters.
    if (canonical.isEmpty() || canonical.startsWith("/dev/pts/")) {
        return result;
    }
    // A COM name made by hand may point at /dev/ttyUSB0 directly; find its stable name.
    const QDir byId(ByIdFolder);
    for (const QFileInfo& entry : byId.entryInfoList(QDir::System | QDir::Files)) {
        if (entry.canonicalFilePath() == canonical) {
            result.device_id = entry.fileName().toStdString();
            break;
        }
    }
    return result;
}

PortDevice DescribePort(const std::string& portName) {
    const std::optional<platform::PortName> name = platform::PortName::Parse(portName);
    if (!name) {
        return {};
    }
    if (name->com == 0) {
        return {name->address, std::string()};
    }
    return DescribePort(name->com);
}
