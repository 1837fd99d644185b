#pragma once

#include "records/LostWorkerRecord.h"
#include "worker/WorkerDriver.h"
#include "tools/ulvo-flash/PortState.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <string>

// One port's worker: the same program started in worker mode. Reads its JSON lines as they
// come, keeps the port's state, and hands every event on. A worker that ends without its
// result line (a crash, a kill) gets a result made here that says how it ended, so every port
// has exactly one result, and the makings of the record it could not write.
class WorkerProcess : public QObject {
    Q_OBJECT
public:
    WorkerProcess(std::string port, const std::string& imagePath, QObject* parent = nullptr);

    void Start(const QString& program);
    // SIGTERM: the worker cancels at its next block.
    void Cancel();
    // SIGKILL, for a second Ctrl+C or a worker that does not stop.
    void Kill();

    const PortState& State() const { return state_; }
    bool Running() const { return driver_.Running(); }
    // The record of this port's download, for when the worker leaves none.
    const LostWorkerRecord& LostRecord() const { return lostRecord_; }
    // The worker left no result; the one given was made here.
    bool MadeResult() const { return madeResult_; }

signals:
    // Every event line, as the worker wrote it (parsed), and the made-up result.
    void Event(const QJsonObject& event, const QByteArray& line);
    void Finished();

private:
    void Handle(const QJsonObject& event, const QByteArray& line);
    void OnEnded(const WorkerEnd& end);

    WorkerDriver driver_;
    QStringList arguments_;
    PortState state_;
    LostWorkerRecord lostRecord_;
    bool resultSeen_ = false;
    bool madeResult_ = false;
};
