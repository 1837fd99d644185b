#pragma once

#include "image/FirmwareImage.h"
#include "tools/ulvo-flash/PortArgument.h"
#include "tools/ulvo-flash/PortRun.h"
#include "tools/ulvo-flash/RunOutput.h"
#include "worker/CancelSignals.h"
#include "worker/WorkerProcess.h"

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// One run over many ports: a worker process per port, all at once, each on its own; their
// messages go to the output. The first SIGINT/SIGTERM cancels every port at its next block; a
// second one, or workers still running a while after the first, are killed. Ends when every
// worker has ended; the exit status is 0 only when every port completed and kept its record. A
// worker that dies without its result gets one made, and its record, from WorkerProcess.
class FlashRun : public QObject {
    Q_OBJECT
public:
    // Redraws of the live lines, at most this often.
    static constexpr std::chrono::milliseconds TickInterval{250};
    // After a cancel, workers get this long to reach their next block and say so. A block
    // that goes unanswered takes three response periods of 5 s before the link gives up.
    static constexpr std::chrono::milliseconds CancelGrace{20000};

    FlashRun(std::vector<PortArgument> ports, FirmwareImage image, std::string imagePath,
             std::unique_ptr<RunOutput> output);
    ~FlashRun() override;

    // Runs until every worker has ended; returns the exit status.
    int Exec();

private:
    struct Port {
        std::unique_ptr<PortRun> run;
        std::unique_ptr<WorkerProcess> worker;
    };

    void OnSignal();
    void KillAll();

    FirmwareImage image_;
    QString imagePath_;
    std::unique_ptr<RunOutput> output_;
    std::vector<Port> ports_;
    CancelSignals signals_;
    QTimer ticker_;
    QTimer grace_;
    QElapsedTimer elapsed_;
    int running_ = 0;
};
