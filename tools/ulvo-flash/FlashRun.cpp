#include "tools/ulvo-flash/FlashRun.h"

#include "worker/ExitStatus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>

FlashRun::FlashRun(std::vector<PortArgument> ports, FirmwareImage image, std::string imagePath,
                   std::unique_ptr<RunOutput> output)
    : image_(std::move(image)), imagePath_(QString::fromStdString(imagePath)),
      output_(std::move(output)),
      // The workers are this very program, in worker mode.
      fleet_("ulvo-flash", QCoreApplication::applicationFilePath()) {
    for (PortArgument& port : ports) {
        fleet_.Add(static_cast<int>(runs_.size()));
        runs_.push_back(std::make_unique<PortRun>(std::move(port.port), std::move(port.unit)));
    }
}

FlashRun::~FlashRun() = default;

int FlashRun::Exec() {
    std::vector<const PortRun*> runs;
    for (const auto& run : runs_) {
        runs.push_back(run.get());
    }
    output_->Begin(runs, image_);

    QEventLoop loop;
    connect(&signals_, &CancelSignals::Requested, this, &FlashRun::OnSignal);
    ticker_.setInterval(TickInterval);
    connect(&ticker_, &QTimer::timeout, this, [this] { output_->Tick(); });
    connect(&fleet_, &WorkerFleet::GraceEnded, this, [this] {
        // Every port's grace began with the same cancel: one notice for them all.
        if (!graceNoticed_) {
            graceNoticed_ = true;
            output_->Notice("workers still running after the cancel: stopping them now.");
        }
    });
    connect(&fleet_, &WorkerFleet::MessageRead, this,
            [this](int key, const WorkerMessage& message) {
                PortRun* run = runs_.at(static_cast<std::size_t>(key)).get();
                run->Take(message);
                output_->Event(*run, message);
                const auto* result = message.As<WorkerResult>();
                if (result && run->SetUpFailed()) {
                    output_->Refused(*run);
                }
                if (result && !result->record_error.isEmpty()) {
                    output_->RecordLost(*run, result->record_error.toStdString());
                }
            });
    connect(&fleet_, &WorkerFleet::AllStopped, &loop, &QEventLoop::quit);

    elapsed_.start();
    for (std::size_t key = 0; key < runs_.size(); ++key) {
        PortRun* run = runs_[key].get();
        run->Started(QDateTime::currentDateTime());
        // Each worker loads the file again; it may send only what was checked here.
        fleet_.Start(static_cast<int>(key),
                     {QString::fromStdString(run->Port()), imagePath_,
                      QString::fromStdString(run->Unit()), QString::fromStdString(image_.sha256)});
    }
    ticker_.start();
    if (fleet_.BusyCount() > 0) {
        loop.exec();
    }
    ticker_.stop();

    RunSummary summary;
    summary.ports = static_cast<int>(runs_.size());
    summary.elapsedSeconds = static_cast<double>(elapsed_.elapsed()) / 1000.0;
    for (const PortRun* run : runs) {
        if (run->Ok()) {
            ++summary.completed;
        } else if (run->Cancelled()) {
            ++summary.cancelled;
        } else {
            ++summary.failed;
            summary.setUpFailed += run->SetUpFailed() ? 1 : 0;
        }
        summary.recordsLost += run->RecordError().empty() ? 0 : 1;
    }
    output_->End(runs, summary);
    // Evidence missing outweighs every result: a script must not take the run as accounted for.
    if (summary.recordsLost > 0) {
        return exit_status::RecordLost;
    }
    if (summary.ok()) {
        return exit_status::Completed;
    }
    // Nothing was sent to any port: a server that could not be reached is a set-up error, as
    // a port that cannot be opened is before the workers start.
    return summary.setUpFailed == summary.ports ? exit_status::SetUpError : exit_status::Failed;
}

void FlashRun::OnSignal() {
    if (signals_.Count() == 1) {
        output_->Notice("cancelling: every port stops at its next block (Ctrl+C again to stop "
                        "at once).");
        fleet_.CancelAll();
        return;
    }
    output_->Notice("stopping every worker now; the units' state is unknown.");
    fleet_.KillAll();
}
