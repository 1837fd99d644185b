#include "line/PortSlot.h"

#include "records/UnitSerial.h"
#include "worker/WorkerEvents.h"

#include <algorithm>

namespace line {

namespace {

// The step a phase event names, in the worker's own words for its steps.
std::optional<DownloadPhase> StepNamed(const QString& phase) {
    for (DownloadPhase step : {DownloadPhase::Preparing, DownloadPhase::Erasing,
                               DownloadPhase::Writing, DownloadPhase::Completing}) {
        if (phase == WorkerEvents::PhaseName(step)) {
            return step;
        }
    }
    return std::nullopt;
}

} // namespace

PortSlot::PortSlot(int port) : port_(port) {}

QString PortSlot::ComName() const {
    return QString("COM%1").arg(port_);
}

void PortSlot::setDevice(const QString& devicePath, const QString& deviceId) {
    devicePath_ = devicePath;
    deviceId_ = deviceId;
}

void PortSlot::setPresent(bool present) {
    present_ = present;
    if (!present && state_ == State::Idle) {
        state_ = State::Absent;
        phase_ = "no adapter";
    } else if (state_ == State::Absent) {
        state_ = State::Idle;
        phase_ = "idle";
    }
}

bool PortSlot::ScanUnit(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    std::optional<std::string> problem;
    if (state_ == State::Running) {
        // The board under a running download cannot have been swapped yet: a scan now would
        // name the wrong unit, or start nothing the operator expects.
        problem = QString("%1 is still downloading%2: scan the next unit once it has ended.")
                      .arg(ComName(), unit_.isEmpty() ? QString() : " to " + unit_)
                      .toStdString();
    } else {
        problem = UnitSerial::Problem(ComName().toStdString(), text.toStdString());
    }
    if (problem) {
        unitProblem_ = QString::fromStdString(*problem);
        return false;
    }
    unit_ = text;
    unitProblem_.clear();
    if (state_ == State::Passed || state_ == State::Failed) {
        // The result on show was the previous board's; the board just scanned has none yet.
        state_ = present_ ? State::Idle : State::Absent;
        phase_ = present_ ? "idle" : "no adapter";
        percent_ = 0;
        resultText_.clear();
    }
    return true;
}

void PortSlot::Start() {
    state_ = State::Running;
    endedIn_.reset();
    unitProblem_.clear();
    phase_ = "preparing";
    line_.clear();
    percent_ = 0;
    progress_.reset();
    lastResult_.reset();
    resultText_.clear();
}

void PortSlot::setProgress(const WorkerProgress& progress) {
    progress_ = progress;
    percent_ = std::clamp(progress.percent, 0, 100);
}

void PortSlot::Finish(const WorkerResult& result) {
    lastResult_ = result;
    state_ = result.ok ? State::Passed : State::Failed;
    if (result.ok) {
        percent_ = 100;
    }
    // Speed and time left belong to a running download.
    progress_.reset();
    line_.clear();
    endedIn_ = StepNamed(phase_);
    phase_ = result.ok ? "passed" : "failed";
    resultText_ = result.ok ? QString("Passed") : result.reason;
    // A download whose record is missing is not left looking like any other: the operator
    // must see that the evidence of it was not kept.
    if (!result.record_error.isEmpty() && !resultText_.contains(result.record_error)) {
        resultText_ = (result.ok ? QString("Passed.") : resultText_) + " " + result.record_error;
    }
    if (!result.unit.isEmpty()) {
        resultText_ = result.unit + ": " + resultText_;
    }
    if (result.ok) {
        unit_.clear();
    }
}

} // namespace line
