#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

namespace platform {

// Says when something a COM name depends on may have changed, so that a program that follows
// the ports (the station's automatic mode) reads the links then instead of on a clock: a name
// made, re-pointed or removed in the COM names folder, a device appearing or going in a folder
// that a COM name's target lies in (/dev/pts for a controller's pseudo-terminal,
// /dev/serial/by-id for an adapter), and, while new devices are numbered automatically, /dev
// itself. The kernel tells (inotify, through QFileSystemWatcher); nothing is polled. A burst of
// changes gives one Changed() per turn of the event loop.
class PortFolderWatch : public QObject {
    Q_OBJECT
public:
    explicit PortFolderWatch(QObject* parent = nullptr);

    // Watching is off until Start(); Start() on a running watch looks at the folders again.
    void Start();
    void Stop();
    bool Running() const { return running_; }
    // The folders watched now.
    QStringList Folders() const;

signals:
    void Changed();

private:
    void Arm();
    void OnFolderChanged();

    QFileSystemWatcher watcher_;
    bool running_ = false;
    bool pending_ = false;
};

} // namespace platform
