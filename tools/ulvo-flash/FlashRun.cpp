#include "tools/ulvo-flash/FlashRun.h"

#include "worker/ExitStatus.h"
#include "platform/error/RunTimeError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>

FlashRun::FlashRun(std::vector<std::string> ports, FirmwareImage image, std::string imagePath,
                   std::unique_ptr<RunOutput> output)
    : image_(std::move(image)), output_(std::move(output)) {
    for (std::string& port : ports) {
        workers_.push_back(std::make_unique<WorkerProcess>(std::move(port), imagePath));
    }
}

FlashRun::~FlashRun() = default;

int FlashRun::Exec() {
    std::vector<const PortState*> states;
    for (const auto& worker : workers_) {
        states.push_back(&worker->State());
    }
    output_->Begin(states, image_);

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
    const QString program = QCoreApplication::applicationFilePath();
    for (const auto& worker : workers_) {
        WorkerProcess* raw = worker.get();
        connect(raw, &WorkerProcess::Event, this,
                [this, raw](const QJsonObject& event, const QByteArray& line) {
                    output_->Event(raw->State(), event, line);
                });
        connect(raw, &WorkerProcess::Finished, this, [this, raw, &loop] {
            OnWorkerFinished(raw);
            if (running_ == 0) {
                loop.quit();
            }
        });
        ++running_;
        raw->Start(program);
    }
    ticker_.start();
    if (running_ > 0) {
        loop.exec();
    }
    ticker_.stop();
    grace_.stop();

    RunSummary summary;
    summary.ports = static_cast<int>(workers_.size());
    summary.elapsedSeconds = static_cast<double>(elapsed_.elapsed()) / 1000.0;
    for (const PortState* state : states) {
        if (state->ok) {
            ++summary.completed;
        } else if (state->cancelled) {
            ++summary.cancelled;
        } else {
            ++summary.failed;
        }
    }
    output_->End(states, summary);
    return summary.ok() ? exit_status::Completed : exit_status::Failed;
}

void FlashRun::OnSignal() {
    if (signals_.Count() == 1) {
        output_->Notice("cancelling: every port stops at its next block (Ctrl+C again to stop "
                        "at once).");
        for (const auto& worker : workers_) {
            worker->Cancel();
        }
        grace_.start();
        return;
    }
    output_->Notice("stopping every worker now; the units' state is unknown.");
    KillAll();
}

void FlashRun::KillAll() {
    for (const auto& worker : workers_) {
        worker->Kill();
    }
}

void FlashRun::OnWorkerFinished(WorkerProcess* worker) {
    --running_;
    if (worker->MadeResult()) {
        RecordLostWorker(*worker);
    }
}

void FlashRun::RecordLostWorker(const WorkerProcess& worker) {
    // A worker that died wrote no record; the port's download still happened, or began to.
    if (!worker.LostRecord().DownloadBegan()) {
        return;
    }
    try {
        worker.LostRecord().Write(worker.State().reason);
    } catch (const platform::RunTimeError& error) {
        output_->Notice(error.what());
    }
}
