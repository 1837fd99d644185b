#include "line/LineBacklogWatch.h"

#include "platform/folders/NearestFolder.h"
#include "records/DownloadRecordLog.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPromise>
#include <QTime>
#include <chrono>
#include <exception>
#include <memory>

namespace line {

LineBacklogWatch::LineBacklogWatch(QString folder, QString station, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), station_(std::move(station)) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &LineBacklogWatch::OnChange);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &LineBacklogWatch::OnChange);
    connect(&counting_, &QFutureWatcher<LineBacklogTally>::finished, this,
            &LineBacklogWatch::Counted);
    counter_.setMaxThreadCount(1);
    midnight_.setSingleShot(true);
    connect(&midnight_, &QTimer::timeout, this, [this] {
        emit Changed();
        ArmMidnight();
    });
}

LineBacklogWatch::~LineBacklogWatch() {
    Stop();
    counter_.waitForDone();
}

void LineBacklogWatch::Start() {
    running_ = true;
    Arm();
    Recount();
}

void LineBacklogWatch::Stop() {
    running_ = false;
    pending_ = false;
    again_ = false;
    midnight_.stop();
    const QStringList watched = watcher_.files() + watcher_.directories();
    if (!watched.isEmpty()) {
        watcher_.removePaths(watched);
    }
}

// An append changes the records file, not the folder; a file moved aside, compressed or
// renamed into place (the state file) changes the folder. The records file's watch follows
// the file it was set on, so it is set again on the new one after each rotation.
void LineBacklogWatch::Arm() {
    const QString folder = QString::fromStdString(platform::NearestFolder(folder_.toStdString()));
    const QString records = folder_ + "/" + DownloadRecordLog::FileName;
    const QStringList watched = watcher_.directories();
    if (!folder.isEmpty() && !watched.contains(folder)) {
        if (!watched.isEmpty()) {
            watcher_.removePaths(watched);
        }
        watcher_.addPath(folder);
    }
    if (!watcher_.files().isEmpty()) {
        watcher_.removePaths(watcher_.files());
    }
    if (QFileInfo::exists(records)) {
        watcher_.addPath(records);
    }
}

void LineBacklogWatch::OnChange() {
    if (!running_ || pending_) {
        return;
    }
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!running_ || !pending_) {
                return;
            }
            pending_ = false;
            Arm();
            Recount();
        },
        Qt::QueuedConnection);
}

void LineBacklogWatch::Recount() {
    if (busy_) {
        again_ = true;
        return;
    }
    busy_ = true;
    // The count works on copies only, so nothing of the watch is touched off its thread.
    auto promise = std::make_shared<QPromise<LineBacklogTally>>();
    counting_.setFuture(promise->future());
    promise->start();
    counter_.start([promise, before = tally_, folder = folder_.toStdString(),
                    station = station_.toStdString()] {
        try {
            promise->addResult(LineBacklogTally::After(before, folder, station));
        } catch (const std::exception&) {
            // Out of memory or the like: the line stays as it was until the next change.
            promise->addResult(before);
        }
        promise->finish();
    });
}

void LineBacklogWatch::Counted() {
    busy_ = false;
    if (!running_) {
        return;
    }
    const LineBacklogTally counted = counting_.result();
    const bool moved = counted.Waiting().records != tally_.Waiting().records ||
                       counted.Waiting().oldestEnded != tally_.Waiting().oldestEnded;
    tally_ = counted;
    ArmMidnight();
    if (again_) {
        again_ = false;
        Recount();
    }
    if (moved) {
        emit Changed();
    }
}

void LineBacklogWatch::ArmMidnight() {
    if (!running_ || Waiting().records == 0) {
        midnight_.stop();
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime next(now.date().addDays(1), QTime(0, 0));
    // A second past midnight, so the new day has begun when the line is made.
    midnight_.start(std::chrono::milliseconds(now.msecsTo(next)) + std::chrono::seconds(1));
}

QString LineBacklogWatch::Line(const LineBacklog& waiting, const QDateTime& now) {
    if (waiting.records == 0) {
        return {};
    }
    const QDateTime oldest = QDateTime::fromMSecsSinceEpoch(waiting.oldestEnded).toLocalTime();
    const QString since = oldest.date() == now.toLocalTime().date()
                              ? oldest.toString("HH:mm")
                              : oldest.toString("yyyy-MM-dd HH:mm");
    return QString("%1 %2 waiting for the line store since %3")
        .arg(waiting.records)
        .arg(waiting.records == 1 ? "record" : "records", since);
}

} // namespace line
