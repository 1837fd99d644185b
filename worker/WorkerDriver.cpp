#include "worker/WorkerDriver.h"

#include "platform/toolkit/DescriptorRoom.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// A worker that floods its error output must not grow the driver's memory without bound.
constexpr qsizetype KeptErrorBytes = 4096;
// A line longer than this is not a worker's event; drop it rather than keep buffering.
constexpr qsizetype MaxLineBytes = 64 * 1024;
// How long the destructor waits for a killed worker to go.
constexpr int KillWaitMs = 1000;

} // namespace

WorkerDriver::WorkerDriver(QObject* parent) : QObject(parent) {
    killTimer_.setSingleShot(true);
    connect(&killTimer_, &QTimer::timeout, this, &WorkerDriver::Kill);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &WorkerDriver::ReadLines);
    connect(&process_, &QProcess::readyReadStandardError, this, [this] {
        lastError_ += process_.readAllStandardError();
        if (lastError_.size() > KeptErrorBytes) {
            lastError_ = lastError_.right(KeptErrorBytes);
        }
    });
    connect(&process_, &QProcess::finished, this, &WorkerDriver::OnFinished);
    connect(&process_, &QProcess::errorOccurred, this, &WorkerDriver::OnError);
}

WorkerDriver::~WorkerDriver() {
    // The worker also dies with its parent (it asks the kernel for that), but an owner that
    // drops a port while it keeps running must not leave the process behind either.
    disconnect(&process_, nullptr, this, nullptr);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(KillWaitMs);
    }
}

void WorkerDriver::Start(const QString& program, const QStringList& arguments) {
    if (running_) {
        return;
    }
    pending_.clear();
    lastError_.clear();
    spoke_ = false;
    cancelPending_ = false;
    running_ = true;
    // Past the descriptor limit QProcess fails part way and can name another error than the
    // one that stopped it; the cause is decided here instead.
    if (!platform::DescriptorRoom::RoomToStart()) {
        WorkerEnd end;
        end.failedToStart = true;
        end.startError = EMFILE;
        end.processError = QString::fromUtf8(std::strerror(EMFILE));
        End(std::move(end));
        return;
    }
    process_.setProgram(program);
    process_.setArguments(arguments);
    // The worker starts with its cancel signals held back and takes them once its handler is
    // in place, so a cancel right at the start is not lost (docs/worker.md).
    process_.setChildProcessModifier([] {
        sigset_t cancel;
        sigemptyset(&cancel);
        sigaddset(&cancel, SIGTERM);
        sigaddset(&cancel, SIGINT);
        ::sigprocmask(SIG_BLOCK, &cancel, nullptr);
    });
    process_.start(QIODevice::ReadOnly);
}

void WorkerDriver::Cancel(std::optional<std::chrono::milliseconds> killAfter) {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    // Sent between the fork and the child holding its signals back, SIGTERM would end the
    // process without a result; the worker's first line says it is past that.
    if (spoke_) {
        process_.terminate();
    } else {
        cancelPending_ = true;
    }
    if (killAfter && !killTimer_.isActive()) {
        killTimer_.start(*killAfter);
    }
}

void WorkerDriver::Kill() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
    }
}

void WorkerDriver::ReadLines() {
    pending_ += process_.readAllStandardOutput();
    qsizetype start = 0;
    for (qsizetype end; (end = pending_.indexOf('\n', start)) >= 0; start = end + 1) {
        emit LineRead(pending_.mid(start, end - start));
    }
    pending_.remove(0, start);
    if (start > 0 && !spoke_) {
        spoke_ = true;
        if (cancelPending_) {
            cancelPending_ = false;
            process_.terminate();
        }
    }
    if (pending_.size() > MaxLineBytes) {
        pending_.clear();
    }
}

void WorkerDriver::OnFinished(int exitCode, QProcess::ExitStatus status) {
    killTimer_.stop();
    ReadLines();
    if (!pending_.isEmpty()) {
        // A last line without its line end: the worker died while writing it.
        emit LineRead(pending_);
        pending_.clear();
    }
    WorkerEnd end;
    end.crashed = status == QProcess::CrashExit;
    end.exitCode = exitCode;
    End(std::move(end));
}

void WorkerDriver::OnError(QProcess::ProcessError error) {
    // Only a worker that never ran gets no finished() from QProcess; the rest end there.
    if (error != QProcess::FailedToStart) {
        return;
    }
    WorkerEnd end;
    end.failedToStart = true;
    end.processError = process_.errorString();
    End(std::move(end));
}

void WorkerDriver::End(WorkerEnd end) {
    if (!running_) {
        return;
    }
    running_ = false;
    end.lastErrorLine = QString::fromUtf8(lastError_.trimmed().split('\n').last().trimmed());
    emit Ended(end);
}
