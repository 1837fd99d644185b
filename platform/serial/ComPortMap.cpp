#include "platform/serial/ComPortMap.h"

#include "platform/folders/PrivateFolders.h"
#include "platform/folders/XdgFolders.h"
#include "platform/serial/DeviceCheck.h"
#include "platform/serial/NetworkAddress.h"
#include "platform/serial/PortName.h"
#include "platform/serial/SerialLinks.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSerialPortInfo>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcComNames, "ulvo.serial.comnames")

namespace platform {
namespace {

std::atomic<bool> autoNumbering{true};
std::mutex sourceMutex;
std::function<std::vector<std::string>()> deviceSource;

// The highest number handed out automatically; far above the ports the window lists, so a
// machine with many adapters still gets every one named.
constexpr int MaxComNumber = 255;

std::vector<std::string> QtEnumeratedDevices() {
    std::vector<std::string> out;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        out.push_back(info.systemLocation().toStdString());
    }
    return out;
}

// The stable name of a device under /dev/serial/by-id, which survives re-plugging into another
// USB socket, or the device path itself when udev made none.
QString StablePathFor(const QString& device) {
    const std::string name = SerialLinks::ByIdNameOf(device.toStdString());
    if (name.empty()) {
        return device;
    }
    return QString::fromStdString(SerialLinks::ByIdFolder() + "/" + name);
}

// A legacy ttyS node without a UART behind it opens with EIO or ENXIO; it is not a port, and
// neither is a node that vanished since the enumeration.
bool IsPhantom(const QString& device) {
    const DeviceState state = DeviceCheck::Of(device.toStdString()).state;
    return state == DeviceState::NoHardware || state == DeviceState::Missing;
}

// The text of a symbolic link as written, unresolved.
QString ReadLink(const QString& link) {
    char buffer[4096];
    const ssize_t n = ::readlink(link.toLocal8Bit().constData(), buffer, sizeof buffer);
    return n > 0 ? QString::fromLocal8Bit(buffer, static_cast<int>(n)) : QString();
}

// Read at every decision rather than once, so the switch holds whatever set it and whenever.
bool SwitchedOffByEnvironment() {
    const QByteArray value = qgetenv(ComPortMap::AutoNumberingVariable).trimmed().toLower();
    return value == "0" || value == "off" || value == "no" || value == "false";
}

} // namespace

std::string ComPortMap::PortsDir() {
    return UlvoDataFolder() + "/ports";
}

std::string ComPortMap::LinkPath(int n) {
    return PortsDir() + "/COM" + std::to_string(n);
}

std::optional<std::string> ComPortMap::TargetFor(int n) {
    if (n < 1) {
        return std::nullopt;
    }
    const QFileInfo link(QString::fromStdString(LinkPath(n)));
    if (link.isSymLink()) {
        const QString written = ReadLink(link.absoluteFilePath());
        // A target that is no path is handed on as written; made absolute it would name a file.
        if (NetworkAddress::IsAddressLike(written.toStdString())) {
            return written.toStdString();
        }
        // symLinkTarget() makes a relative target absolute against the ports folder.
        return link.symLinkTarget().toStdString();
    }
    if (link.exists()) {
        // A device node placed there directly serves as well as a link.
        return link.absoluteFilePath().toStdString();
    }
    return std::nullopt;
}

std::vector<int> ComPortMap::MappedNumbers() {
    std::vector<int> numbers;
    const QDir dir(QString::fromStdString(PortsDir()));
    for (const QString& name : dir.entryList(QStringList{"COM*"}, QDir::System | QDir::AllEntries |
                                                                      QDir::NoDotAndDotDot)) {
        const std::optional<PortName> port = PortName::Parse(name.toStdString());
        if (port && port->com > 0 && "COM" + std::to_string(port->com) == name.toStdString()) {
            numbers.push_back(port->com);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool ComPortMap::EnsurePortsDir() {
    const QString dir = QString::fromStdString(PortsDir());
    if (QFileInfo(dir).isDir()) {
        return true;
    }
    if (const auto failure = MakePrivateFolders(dir.toStdString())) {
        qCWarning(lcComNames, "%s", failure->Description().c_str());
        return false;
    }
    return true;
}

void ComPortMap::setAutoNumbering(bool on) {
    autoNumbering = on;
}

bool ComPortMap::AutoNumbering() {
    return autoNumbering && !SwitchedOffByEnvironment();
}

void ComPortMap::setDeviceSource(std::function<std::vector<std::string>()> source) {
    std::lock_guard lock(sourceMutex);
    deviceSource = std::move(source);
}

void ComPortMap::AssignNewDevices() {
    if (!AutoNumbering()) {
        return;
    }
    std::vector<std::string> devices;
    {
        std::lock_guard lock(sourceMutex);
        devices = deviceSource ? deviceSource() : QtEnumeratedDevices();
    }
    if (devices.empty() || !EnsurePortsDir()) {
        return;
    }

    // What the existing names point at, both as written (a by-id path of an unplugged adapter
    // still holds its number) and as resolved now.
    std::set<int> taken;
    std::set<QString> mapped;
    const QDir dir(QString::fromStdString(PortsDir()));
    for (const QFileInfo& entry : dir.entryInfoList(
             QStringList{"COM*"}, QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int number = entry.fileName().mid(3).toInt(&ok);
        if (!ok || number < 1) {
            continue;
        }
        taken.insert(number);
        if (entry.isSymLink()) {
            mapped.insert(entry.symLinkTarget());
        }
        const QString canonical = entry.canonicalFilePath();
        if (!canonical.isEmpty()) {
            mapped.insert(canonical);
        }
    }

    for (const std::string& deviceText : devices) {
        const QString device = QString::fromStdString(deviceText);
        const QString stable = StablePathFor(device);
        const QString canonical = QFileInfo(device).canonicalFilePath();
        if (mapped.count(stable) || mapped.count(device) ||
            (!canonical.isEmpty() && mapped.count(canonical))) {
            continue;
        }
        if (IsPhantom(device)) {
            continue;
        }
        int number = 1;
        while (taken.count(number)) {
            ++number;
        }
        if (number > MaxComNumber) {
            qCWarning(lcComNames, "no free COM number left for %s", qPrintable(device));
            return;
        }
        const QString link = dir.filePath("COM" + QString::number(number));
        if (::symlink(stable.toLocal8Bit().constData(), link.toLocal8Bit().constData()) != 0) {
            qCWarning(lcComNames, "cannot create %s: %s", qPrintable(link), strerror(errno));
            continue;
        }
        qCInfo(lcComNames, "COM%d -> %s", number, qPrintable(stable));
        taken.insert(number);
        mapped.insert(stable);
        if (!canonical.isEmpty()) {
            mapped.insert(canonical);
        }
    }
}

} // namespace platform
