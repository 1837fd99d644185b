#pragma once

#include "records/LostWorkerRecord.h"
#include "worker/WorkerDriver.h"
#include "station/WorkerEvents.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <chrono>

namespace station {

// One port's download in its own worker process (`ulvo-flash --worker COMn`): starts it, reads
// its JSON lines as they come and hands them on as typed signals. It never blocks: everything
// arrives through the event loop. Every run ends with exactly one finished() signal, also when
// the worker cannot be started, crashes or ends without a result line; a worker that dies
// during its download gets its record written here, as it could not write it itself.
class WorkerProcess : public QObject {
    Q_OBJECT
public:
    // How long a cancelled worker may take to reach its next block boundary before it is killed.
    static constexpr std::chrono::milliseconds CancelGrace{10'000};

    // `program` is the worker executable; by default ulvo-flash beside this program.
    explicit WorkerProcess(QObject* parent = nullptr, QString program = DefaultProgram());
    ~WorkerProcess() override;

    static QString DefaultProgram();

    // Starts a download on `comName` ("COM3") with the image file given, or the embedded image
    // when `imagePath` is empty. Does nothing while a run is going on.
    void Start(const QString& comName, const QString& imagePath);
    // Asks the worker to stop at its next block boundary (SIGTERM, as soon as the worker has
    // set itself up); kills it when it has not ended within the grace period.
    void Cancel();
    // Kills the worker at once (the station is going away).
    void Kill();
    bool IsRunning() const;
    qint64 ProcessId() const;
    void setCancelGrace(std::chrono::milliseconds grace) { grace_ = grace; }

signals:
    void Started(const station::WorkerStart& start);
    void PhaseChanged(const QString& phase);
    void LineAdded(const QString& text);
    void Progressed(const station::WorkerProgress& progress);
    void Finished(const station::WorkerResult& result);

private:
    void HandleEvent(const QJsonObject& event);
    void OnEnded(const WorkerEnd& end);

    QString program_;
    QString comName_;
    WorkerDriver driver_;
    std::chrono::milliseconds grace_ = CancelGrace;
    bool resultSeen_ = false;
    WorkerResult result_;
    LostWorkerRecord lostRecord_{"ulvo-station", "", ""};
};

} // namespace station
