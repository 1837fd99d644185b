/*
 * Follows one worker from start to end and turns its event lines into port state. Events from the
 * driver pass through Handle, which updates the lost record and the state before it hands the
 * event on. When the process ends, OnEnded makes a result if none came, sends it down the same
 * path and then signals the end. The first result closes the port for both.
 */
#include "tools/ulvo-flash/WorkerProcess.h"

#include <QJsonDocument>

namespace {

const char* const CancelLine = "Firmware download operation canceled- unit state unknown.";

} // namespace

// port is read for lostRecord_ here, before the body moves it into state_; after that only
// state_.port may be used.
WorkerProcess::WorkerProcess(std::string port, const std::string& imagePath, QObject* parent)
    : QObject(parent), lostRecord_("ulvo-flash", port, imagePath.empty() ? "embedded" : imagePath) {
    state_.port = std::move(port);
    arguments_ = {"--worker", QString::fromStdString(state_.port)};
    if (!imagePath.empty()) {
        arguments_ << "--image" << QString::fromStdString(imagePath);
    }
    connect(&driver_, &WorkerDriver::EventRead, this, &WorkerProcess::Handle);
    connect(&driver_, &WorkerDriver::Ended, this, &WorkerProcess::OnEnded);
}

void WorkerProcess::Start(const QString& program) {
    state_.started = QDateTime::currentDateTime();
    lostRecord_.Started(state_.started);
    driver_.Start(program, arguments_);
}

void WorkerProcess::Cancel() {
    driver_.Cancel();
}

void WorkerProcess::Kill() {
    driver_.Kill();
}

void WorkerProcess::Handle(const QJsonObject& event, const QByteArray& line) {
    // Whatever follows the result is dropped whole: not recorded, not emitted.
    if (resultSeen_) {
        return;
    }
    lostRecord_.Take(event);
    const QString kind = event.value("event").toString();
    if (kind == "phase") {
        state_.phase = event.value("phase").toString().toStdString();
    } else if (kind == "progress") {
        state_.percent = event.value("percent").toInt();
        const QJsonValue speed = event.value("bytes_per_s");
        const QJsonValue left = event.value("seconds_left");
        // A missing or null figure clears the last estimate, so a stale one is not shown.
        state_.bytesPerSecond = speed.isDouble() ? std::optional(speed.toDouble()) : std::nullopt;
        state_.secondsLeft = left.isDouble() ? std::optional(left.toDouble()) : std::nullopt;
    } else if (kind == "line") {
        if (event.value("text").toString() == CancelLine) {
            // Only remembered here. The phase changes with the result, even one made in OnEnded
            // after a kill, which then reads "cancelled" and not "failed".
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

void WorkerProcess::OnEnded(const WorkerEnd& end) {
    if (!resultSeen_) {
        std::string how;
        if (end.failedToStart) {
            how = "could not be started: " + end.processError.toStdString();
        } else if (end.crashed) {
            // After a crash exitCode is taken as the signal number: 9 gives "worker ended without
            // a result (signal 9)".
            how = "ended without a result (signal " + std::to_string(end.exitCode) + ")";
        } else {
            how = "ended without a result (exit status " + std::to_string(end.exitCode) + ")";
        }
        // Set before Handle emits the event, so a listener that asks MadeResult() during it gets
        // true.
        madeResult_ = true;
        std::string reason = "worker " + how;
        if (!end.lastErrorLine.isEmpty()) {
            reason += ": " + end.lastErrorLine.toStdString();
        }
        QJsonObject result{{"event", "result"}, {"port", QString::fromStdString(state_.port)},
                           {"ok", false},       {"reason", QString::fromStdString(reason)},
                           {"resends", 0},      {"timeouts", 0}};
        Handle(result, QJsonDocument(result).toJson(QJsonDocument::Compact));
    }
    emit Finished();
}
