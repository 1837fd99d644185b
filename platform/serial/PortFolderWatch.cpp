/*
 * Keeps the watched folders in step with the COM names and turns a burst of folder changes into
 * one Changed() signal. Arm() works out which folders matter and corrects the watcher by the
 * difference; OnFolderChanged() queues a single pass, which arms again before it tells the owner.
 * running_ and pending_ decide whether a queued pass still counts.
 */
#include "platform/serial/PortFolderWatch.h"

#include "platform/folders/NearestFolder.h"
#include "platform/serial/ComPortMap.h"
#include "platform/serial/NetworkAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <set>

namespace platform {
namespace {

QString Nearest(const QString& path) {
    return QString::fromStdString(NearestFolder(path.toStdString()));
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
    // Cancels a pass already queued: it finds pending_ false and returns without a signal, even if
    // Start() was called again before it ran.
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
    std::set<QString> wanted{Nearest(ports), Nearest("/dev/serial/by-id"),
                             Nearest("/dev/serial/by-path")};
    if (ComPortMap::AutoNumbering()) {
        wanted.insert("/dev");
    }
    for (const int n : ComPortMap::MappedNumbers()) {
        const std::optional<std::string> target = ComPortMap::TargetFor(n);
        if (!target || NetworkAddress::IsAddressLike(*target)) {
            continue;
        }
        // A target /dev/serial/by-id/X that links to /dev/ttyUSB0 asks for two folders:
        // /dev/serial/by-id for the link and /dev for the node.
        const QFileInfo device(QString::fromStdString(*target));
        wanted.insert(Nearest(device.path()));
        // A stable name leads on to the device node, which comes and goes with the adapter.
        if (device.isSymLink()) {
            wanted.insert(Nearest(QFileInfo(device.symLinkTarget()).path()));
        }
    }
    wanted.erase(QString());
    // Only the difference is applied, so a folder that stays wanted keeps its watch without a gap.
    // Qt drops a deleted folder from this list, so one made anew is added again.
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
            // Cleared before Arm() and the signal, so that a change reported from here on queues a
            // pass of its own.
            pending_ = false;
            Arm();
            emit Changed();
        },
        Qt::QueuedConnection);
}

} // namespace platform
