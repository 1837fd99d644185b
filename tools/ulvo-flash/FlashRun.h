#pragma once

#include "worker/CancelSignals.h"
#include "image/FirmwareImage.h"
#include "tools/ulvo-flash/RunOutput.h"
#include "tools/ulvo-flash/WorkerProcess.h"

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// One run over many ports: a worker process per port, all at once, each on its own; their
// events go to the output. The first SIGINT/SIGTERM cancels every port at its next block; a
// second one, or workers still running a while after the first, are killed. Ends when every
// worker has ended; the exit status is 0 only when every port completed.
class FlashRun : public QObject {
    Q_OBJECT
public:
    // Redraws of the live lines, at most this often.
    static constexpr std::chrono::milliseconds TickInterval{250};
    // After a cancel, workers get this long to reach their next block and say so. A block
    // that goes unanswered takes three response periods of 5 s before the link gives up.
    static constexpr std::chrono::milliseconds CancelGrace{20000};

    FlashRun(std::vector<std::string> ports, FirmwareImage image, std::string imagePath,
             std::unique_ptr<RunOutput> output);
    ~FlashRun() override;

    // Runs until every worker has ended; returns the exit status.
    int Exec();

private:
    void OnSignal();
    void OnWorkerFinished(WorkerProcess* worker);
    void RecordLostWorker(const WorkerProcess& worker);
    void KillAll();

    FirmwareImage image_;
    std::unique_ptr<RunOutput> output_;
    std::vector<std::unique_ptr<WorkerProcess>> workers_;
    CancelSignals signals_;
    QTimer ticker_;
    QTimer grace_;
    QElapsedTimer elapsed_;
    int running_ = 0;
};
