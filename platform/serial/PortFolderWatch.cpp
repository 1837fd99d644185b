#include "platform/serial/PortFolderWatch.h"

#include "platform/serial/ComPortMap.h"
#include "platform/serial/NetworkAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <set>

namespace platform {
namespace {

// The folder itself when it is there, else the nearest folder above it that is: the COM names
// folder is made on first use, and /dev/serial when the first adapter with a stable name comes.
QString NearestFolder(QString path) {
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString up = QFileInfo(path).path();
        if (up == path) {
            return {};
        }
        path = up;
    }
    return path;
}

} // namespace

PortFolderWatch::PortFolderWatch(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
            &PortFolderWatch::OnFolderChanged);
}

void PortFolderWatch::Start() {
    running_ = true;
    Arm();
}

void PortFolderWatch::Stop() {
    running_ = false;
    pending_ = false;
    const QStringList folders = watcher_.directories();
    if (!folders.isEmpty()) {
        watcher_.removePaths(folders);
    }
}

QStringList PortFolderWatch::Folders() const {
    return watcher_.directories();
}

void PortFolderWatch::Arm() {
    const QString ports = QString::fromStdString(ComPortMap::PortsDir());
    std::set<QString> wanted{NearestFolder(ports), NearestFolder("/dev/serial/by-id"),
                             NearestFolder("/dev/serial/by-path")};
    if (ComPortMap::AutoNumbering()) {
        wanted.insert("/dev");
    }
    for (const int n : ComPortMap::MappedNumbers()) {
        const std::optional<std::string> target = ComPortMap::TargetFor(n);
        if (!target || NetworkAddress::IsAddressLike(*target)) {
            continue;
        }
        const QFileInfo device(QString::fromStdString(*target));
        wanted.insert(NearestFolder(device.path()));
        // A stable name leads on to the device node, which comes and goes with the adapter.
        if (device.isSymLink()) {
            wanted.insert(NearestFolder(QFileInfo(device.symLinkTarget()).path()));
        }
    }
    wanted.erase(QString());
    const QStringList watched = watcher_.directories();
    QStringList gone;
    for (const QString& folder : watched) {
        if (wanted.count(folder) == 0) {
            gone << folder;
        }
    }
    if (!gone.isEmpty()) {
        watcher_.removePaths(gone);
    }
    QStringList added;
    for (const QString& folder : wanted) {
        if (!watched.contains(folder)) {
            added << folder;
        }
    }
    if (!added.isEmpty()) {
        watcher_.addPaths(added);
    }
}

void PortFolderWatch::OnFolderChanged() {
    if (!running_ || pending_) {
        return;
    }
    pending_ = true;
    // Once the burst of this turn is in: the folders are looked at again (a name may now lead
    // elsewhere), then the owner reads the links.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!running_ || !pending_) {
                return;
            }
            pending_ = false;
            Arm();
            emit Changed();
        },
        Qt::QueuedConnection);
}

} // namespace platform
