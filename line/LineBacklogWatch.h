#pragma once

#include "line/LineBacklogTally.h"
#include "records/LineBacklog.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

namespace line {

// The records of this station that wait for the line store, followed as they change: a record
// written, a file moved aside or compressed, the forwarder's state file (LineForwardState)
// replaced after a commit. The kernel tells (inotify, through QFileSystemWatcher) of changes in
// the records folder and of writes to the records file; nothing is polled. The counting
// (LineBacklogTally) reads files, and a whole count of a store gone for weeks reads all of them,
// so it runs on a thread of the watch's own, one count at a time: changes that come during a
// count make one more count after it. The result comes back on the watch's thread, and
// Changed() only when the count or the oldest record's time moved, or when a new day makes the
// line name the oldest record's date. A result that comes after Stop() is dropped; the
// destructor waits for a count under way.
// The state file counts only when it is this station's: one that names another station (the
// station renamed since) says nothing of what the store holds of this one.
class LineBacklogWatch : public QObject {
    Q_OBJECT
public:
    LineBacklogWatch(QString folder, QString station, QObject* parent = nullptr);
    ~LineBacklogWatch() override;

    // Starts a count and follows the folder from then on.
    void Start();
    void Stop();

    // As the last count that came back says; none waits before the first.
    const LineBacklog& Waiting() const { return tally_.Waiting(); }
    // "12 records waiting for the line store since 10:42": the oldest waiting record's end in
    // local time, with its date before it when that is not the day of `now`; empty when none
    // waits.
    static QString Line(const LineBacklog& waiting, const QDateTime& now);
    QString Line() const { return Line(Waiting(), QDateTime::currentDateTime()); }

signals:
    void Changed();

private:
    void Arm();
    void OnChange();
    void Recount();
    void Counted();
    // The line names the oldest record's date once that is no longer today.
    void ArmMidnight();

    QString folder_;
    QString station_;
    QFileSystemWatcher watcher_;
    QTimer midnight_;
    LineBacklogTally tally_;
    QThreadPool counter_;
    QFutureWatcher<LineBacklogTally> counting_;
    bool running_ = false;
    bool pending_ = false;
    bool busy_ = false;
    bool again_ = false;
};

} // namespace line
