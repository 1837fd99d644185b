#pragma once

#include "records/LostWorkerRecord.h"
#include "worker/WorkerDriver.h"
#include "worker/WorkerMessage.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

// One port's download in its own worker process (`ulvo-flash --worker COMn`), for every program
// that runs workers: starts it, decodes its JSON lines as they come (WorkerMessage) and hands
// them on, typed. It never blocks: everything arrives through the event loop.
//
// Every Start() ends with exactly one Finished(). A worker that ends without its result (killed,
// crashed, exited early, never started) gets one made here, with outcome worker-lost and a
// reason that says how it ended; when its download had begun (its start line came), the record
// it could not write is written here, with the name of the program that runs the worker, unless
// the worker's own is there: each worker is given its download's record_id, and a worker killed
// after its record and before its result has its record found by it.
class WorkerProcess : public QObject {
    Q_OBJECT
public:
    // `recordProgram` names the program in the download records ("ulvo-flash",
    // "ulvo-station"); `program` is the worker executable.
    explicit WorkerProcess(QString recordProgram, QString program = DefaultProgram(),
                           QObject* parent = nullptr);
    ~WorkerProcess() override;

    // ulvo-flash beside the running program.
    static QString DefaultProgram();

    // Starts a download on `port` ("COM3") with the image file given, or the embedded image
    // when `imagePath` is empty, for the unit with the serial number `unit` (empty: none named).
    // With `expectSha256` (the image the caller checked and showed), the worker refuses any
    // other image before it opens the port. Does nothing while a run is going on.
    void Start(const QString& port, const QString& imagePath, const QString& unit = QString(),
               const QString& expectSha256 = QString());
    // Asks the worker to stop at its next block boundary (SIGTERM, as soon as the worker has
    // set itself up); with a grace set, kills it when it has not ended by then.
    void Cancel();
    // Kills the worker at once.
    void Kill();
    bool IsRunning() const { return driver_.Running(); }
    qint64 ProcessId() const { return driver_.ProcessId(); }
    const QString& Port() const { return port_; }
    // None: a cancelled worker takes as long as it needs to reach its next block.
    void setCancelGrace(std::optional<std::chrono::milliseconds> grace) { grace_ = grace; }

    // The reason given for a worker (the executable `program`) that ended without its result.
    static QString LostReason(const QString& port, const QString& program, const WorkerEnd& end);

signals:
    // Every line the worker wrote, decoded (unknown events and broken lines too), and the
    // result made for a worker that left none.
    void MessageRead(const WorkerMessage& message);
    void Started(const WorkerStart& start);
    void PhaseChanged(const QString& phase);
    void LineAdded(const QString& text);
    void Progressed(const WorkerProgress& progress);
    void Finished(const WorkerResult& result);

private:
    void OnLine(const QByteArray& line);
    void Handle(const WorkerMessage& message);
    void OnEnded(const WorkerEnd& end);

    QString recordProgram_;
    QString program_;
    QString port_;
    QString unit_;
    WorkerDriver driver_;
    std::optional<std::chrono::milliseconds> grace_;
    LostWorkerRecord lostRecord_;
    std::optional<WorkerResult> result_;
};
