#include "tools/ulvo-flash/WorkerProcess.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <csignal>

namespace {

const char* const CancelLine = "Firmware download operation canceled- unit state unknown.";

// The last line a worker wrote on standard error, kept short, for a crash's reason.
constexpr qsizetype KeptErrorBytes = 400;

} // namespace

WorkerProcess::WorkerProcess(std::string port, const std::string& imagePath, QObject* parent)
    : QObject(parent) {
    state_.port = std::move(port);
    arguments_ = {"--worker", QString::fromStdString(state_.port)};
    if (!imagePath.empty()) {
        arguments_ << "--image" << QString::fromStdString(imagePath);
    }
    connect(&process_, &QProcess::readyReadStandardOutput, this, &WorkerProcess::ReadLines);
    connect(&process_, &QProcess::readyReadStandardError, this, [this] {
        lastError_ += process_.readAllStandardError();
        if (lastError_.size() > KeptErrorBytes) {
            lastError_ = lastError_.right(KeptErrorBytes);
        }
    });
    connect(&process_, &QProcess::finished, this, &WorkerProcess::OnFinished);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            OnFinished(-1, QProcess::CrashExit);
        }
    });
}

void WorkerProcess::Start(const QString& program) {
    state_.started = QDateTime::currentDateTime();
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // The worker starts with its cancel signals held back and takes them once its handler is
    // in place, so a Ctrl+C right at the start is not lost (docs/worker.md).
    process_.setChildProcessModifier([] {
        sigset_t cancel;
        sigemptyset(&cancel);
        sigaddset(&cancel, SIGTERM);
        sigaddset(&cancel, SIGINT);
        ::sigprocmask(SIG_BLOCK, &cancel, nullptr);
    });
    process_.start(program, arguments_, QIODevice::ReadOnly);
}

void WorkerProcess::Cancel() {
    if (Running()) {
        process_.terminate();
    }
}

void WorkerProcess::Kill() {
    if (Running()) {
        process_.kill();
    }
}

void WorkerProcess::ReadLines() {
    pending_ += process_.readAllStandardOutput();
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        if (!line.isEmpty()) {
            Handle(line);
        }
    }
}

void WorkerProcess::Handle(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // The worker writes nothing else; a line that is not one of its objects is ignored rather
    // than passed on as if it were.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return;
    }
    const QJsonObject event = document.object();
    if (resultSeen_) {
        return;
    }
    const QString kind = event.value("event").toString();
    if (kind == "start") {
        startEvent_ = event;
    } else if (kind == "phase") {
        state_.phase = event.value("phase").toString().toStdString();
    } else if (kind == "progress") {
        state_.percent = event.value("percent").toInt();
        const QJsonValue speed = event.value("bytes_per_s");
        const QJsonValue left = event.value("seconds_left");
        state_.bytesPerSecond = speed.isDouble() ? std::optional(speed.toDouble()) : std::nullopt;
        state_.secondsLeft = left.isDouble() ? std::optional(left.toDouble()) : std::nullopt;
    } else if (kind == "line") {
        if (event.value("text").toString() == CancelLine) {
            state_.cancelled = true;
        }
    } else if (kind == "result") {
        resultSeen_ = true;
        state_.finished = true;
        state_.ok = event.value("ok").toBool();
        state_.reason = event.value("reason").toString().toStdString();
        state_.phase = state_.ok ? "completed" : (state_.cancelled ? "cancelled" : "failed");
        state_.ended = QDateTime::currentDateTime();
    }
    emit Event(event, line);
}

void WorkerProcess::OnFinished(int exitCode, QProcess::ExitStatus status) {
    if (ended_) {
        return;
    }
    ended_ = true;
    ReadLines();
    if (!pending_.isEmpty()) {
        // A last line without its line end: the worker died while writing it.
        Handle(pending_);
        pending_.clear();
    }
    if (!resultSeen_) {
        std::string how;
        if (exitCode == -1) {
            how = "could not be started: " + process_.errorString().toStdString();
        } else if (status == QProcess::CrashExit) {
            how = "ended without a result (signal " + std::to_string(exitCode) + ")";
        } else {
            how = "ended without a result (exit status " + std::to_string(exitCode) + ")";
        }
        madeResult_ = true;
        std::string reason = "worker " + how;
        const QByteArray lastLine = lastError_.trimmed().split('\n').last().trimmed();
        if (!lastLine.isEmpty()) {
            reason += ": " + lastLine.toStdString();
        }
        QJsonObject result{{"event", "result"}, {"port", QString::fromStdString(state_.port)},
                           {"ok", false},       {"reason", QString::fromStdString(reason)},
                           {"resends", 0},      {"timeouts", 0}};
        Handle(QJsonDocument(result).toJson(QJsonDocument::Compact));
    }
    emit Finished();
}
