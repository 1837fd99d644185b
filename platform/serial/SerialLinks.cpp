#include "platform/serial/SerialLinks.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

namespace platform {
namespace {

const char* const SystemFolder = "/dev/serial";

QString Clean(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

// The first link in `folder`, by name, that resolves to the node `device` resolves to.
std::string NameLeadingTo(const QString& folder, const std::string& device) {
    const QString canonical = QFileInfo(QString::fromStdString(device)).canonicalFilePath();
    if (canonical.isEmpty()) {
        return {};
    }
    // udev makes no link for a pseudo-terminal, so in the system's tree the search would only
    // read every adapter's link for nothing. A test's tree links pseudo-terminals on purpose.
    if (canonical.startsWith("/dev/pts/") &&
        qEnvironmentVariableIsEmpty(SerialLinks::FolderVariable)) {
        return {};
    }
    const QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        if (entry.isSymLink() && entry.canonicalFilePath() == canonical) {
            return entry.fileName().toStdString();
        }
    }
    return {};
}

// Whether `target` names an entry directly inside `folder`.
bool InFolder(const std::string& target, const std::string& folder) {
    const QFileInfo entry(QString::fromStdString(target));
    return Clean(entry.absolutePath()) == Clean(QString::fromStdString(folder));
}

} // namespace

std::string SerialLinks::Folder() {
    const QString chosen = qEnvironmentVariable(FolderVariable);
    return chosen.isEmpty() ? std::string(SystemFolder) : Clean(chosen).toStdString();
}

std::string SerialLinks::ByIdFolder() {
    return Folder() + "/by-id";
}

std::string SerialLinks::ByPathFolder() {
    return Folder() + "/by-path";
}

std::string SerialLinks::ByIdNameOf(const std::string& device) {
    return NameLeadingTo(QString::fromStdString(ByIdFolder()), device);
}

std::string SerialLinks::ByPathNameOf(const std::string& device) {
    return NameLeadingTo(QString::fromStdString(ByPathFolder()), device);
}

std::string SerialLinks::SlotNamed(const std::string& target) {
    if (!InFolder(target, ByPathFolder())) {
        return {};
    }
    return QFileInfo(QString::fromStdString(target)).fileName().toStdString();
}

bool SerialLinks::IsByIdLink(const std::string& target) {
    return InFolder(target, ByIdFolder());
}

} // namespace platform
