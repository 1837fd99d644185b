#include "tools/ulvo-flash/FlashRun.h"

#include "worker/ExitStatus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>

FlashRun::FlashRun(std::vector<PortArgument> ports, FirmwareImage image, std::string imagePath,
                   std::unique_ptr<RunOutput> output)
    : image_(std::move(image)), imagePath_(QString::fromStdString(imagePath)),
      output_(std::move(output)) {
    // The workers are this very program, in worker mode.
    const QString program = QCoreApplication::applicationFilePath();
    for (PortArgument& port : ports) {
        Port entry;
        entry.run = std::make_unique<PortRun>(std::move(port.port), std::move(port.unit));
        entry.worker = std::make_unique<WorkerProcess>("ulvo-flash", program);
        ports_.push_back(std::move(entry));
    }
}

FlashRun::~FlashRun() = default;

int FlashRun::Exec() {
    std::vector<const PortRun*> runs;
    for (const Port& port : ports_) {
        runs.push_back(port.run.get());
    }
    output_->Begin(runs, image_);

    QEventLoop loop;
    connect(&signals_, &CancelSignals::Requested, this, &FlashRun::OnSignal);
    ticker_.setInterval(TickInterval);
    connect(&ticker_, &QTimer::timeout, this, [this] { output_->Tick(); });
    grace_.setSingleShot(true);
    grace_.setInterval(CancelGrace);
    connect(&grace_, &QTimer::timeout, this, [this] {
        output_->Notice("workers still running after the cancel: stopping them now.");
        KillAll();
    });

    elapsed_.start();
    for (const Port& port : ports_) {
        PortRun* run = port.run.get();
        connect(port.worker.get(), &WorkerProcess::MessageRead, this,
                [this, run](const WorkerMessage& message) {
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
        connect(port.worker.get(), &WorkerProcess::Finished, this, [this, &loop] {
            if (--running_ == 0) {
                loop.quit();
            }
        });
        ++running_;
        run->Started(QDateTime::currentDateTime());
        // Each worker loads the file again; it may send only what was checked here.
        port.worker->Start(QString::fromStdString(run->Port()), imagePath_,
                           QString::fromStdString(run->Unit()),
                           QString::fromStdString(image_.sha256));
    }
    ticker_.start();
    if (running_ > 0) {
        loop.exec();
    }
    ticker_.stop();
    grace_.stop();

    RunSummary summary;
    summary.ports = static_cast<int>(ports_.size());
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
        for (const Port& port : ports_) {
            port.worker->Cancel();
        }
        grace_.start();
        return;
    }
    output_->Notice("stopping every worker now; the units' state is unknown.");
    KillAll();
}

void FlashRun::KillAll() {
    for (const Port& port : ports_) {
        port.worker->Kill();
    }
}
