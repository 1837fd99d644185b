#pragma once

#include "records/LineBacklog.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace line {

// The records of this station that wait for the line store, followed as they change: a record
// written, a file moved aside or compressed, the forwarder's state file (LineForwardState)
// replaced after a commit. The kernel tells (inotify, through QFileSystemWatcher) of changes in
// the records folder and of writes to the records file; nothing is polled. A burst of changes
// gives one count per turn of the event loop, and Changed() only when the count or the oldest
// record's time moved, or when a new day makes the line name the oldest record's date.
// The state file counts only when it is this station's: one that names another station (the
// station renamed since) says nothing of what the store holds of this one.
class LineBacklogWatch : public QObject {
    Q_OBJECT
public:
    LineBacklogWatch(QString folder, QString station, QObject* parent = nullptr);

    // Counts now and follows the folder from then on.
    void Start();
    void Stop();

    const LineBacklog& Waiting() const { return waiting_; }
    // "12 records waiting for the line store since 10:42": the oldest waiting record's end in
    // local time, with its date before it when that is not the day of `now`; empty when none
    // waits.
    static QString Line(const LineBacklog& waiting, const QDateTime& now);
    QString Line() const { return Line(waiting_, QDateTime::currentDateTime()); }

signals:
    void Changed();

private:
    void Arm();
    void OnChange();
    void Recount();
    // The line names the oldest record's date once that is no longer today.
    void ArmMidnight();

    QString folder_;
    QString station_;
    QFileSystemWatcher watcher_;
    QTimer midnight_;
    LineBacklog waiting_;
    bool running_ = false;
    bool pending_ = false;
};

} // namespace line
