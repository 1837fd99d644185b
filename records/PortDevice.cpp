#include "records/PortDevice.h"

#include "platform/serial/ComPortMap.h"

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

int ParseComName(const std::string& text) {
    if (text.size() < 4 || text.size() > 6) {
        return 0;
    }
    const QString upper = QString::fromStdString(text.substr(0, 3)).toUpper();
    if (upper != "COM") {
        return 0;
    }
    int n = 0;
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
        n = n * 10 + (text[i] - '0');
    }
    // No leading zero: COM03 is not a name the program lists.
    if (text[3] == '0' || n < 1 || n > 255) {
        return 0;
    }
    return n;
}
