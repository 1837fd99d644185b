#pragma once

#include "image/FirmwareImage.h"
#include "line/WorkerFleet.h"
#include "tools/ulvo-flash/PortArgument.h"
#include "tools/ulvo-flash/PortRun.h"
#include "tools/ulvo-flash/RunOutput.h"
#include "worker/CancelSignals.h"

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// One run over many ports: the fleet's worker processes, one a port, each on its own, and their
// messages to the output. The first SIGINT/SIGTERM cancels every port at its next block; a
// second one, or workers still running the fleet's grace after the first, are killed. Ends when
// every worker has ended; the exit status is 0 only when every port completed and kept its
// record. A worker that dies without its result gets one made, and its record, from
// WorkerProcess.
class FlashRun : public QObject {
    Q_OBJECT
public:
    // Redraws of the live lines, at most this often.
    static constexpr std::chrono::milliseconds TickInterval{250};

    FlashRun(std::vector<PortArgument> ports, FirmwareImage image, std::string imagePath,
             std::unique_ptr<RunOutput> output);
    ~FlashRun() override;

    // Runs until every worker has ended; returns the exit status.
    int Exec();

private:
    void OnSignal();

    FirmwareImage image_;
    QString imagePath_;
    std::unique_ptr<RunOutput> output_;
    // By the port's place on the command line, which is its key in the fleet.
    std::vector<std::unique_ptr<PortRun>> runs_;
    WorkerFleet fleet_;
    CancelSignals signals_;
    QTimer ticker_;
    QElapsedTimer elapsed_;
    bool graceNoticed_ = false;
};
