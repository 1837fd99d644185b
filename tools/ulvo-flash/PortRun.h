#pragma once

#include "worker/WorkerMessage.h"

#include <QDateTime>
#include <optional>
#include <string>

// What the tool knows of one port's run, from its worker's messages: the step it is in, the
// last progress, and once it has ended, its result. It knows the unit on the port, when one was
// named, from the command line.
class PortRun {
public:
    explicit PortRun(std::string port, std::string unit = std::string())
        : port_(std::move(port)), unit_(std::move(unit)) {}

    // The worker was started.
    void Started(const QDateTime& when) { started_ = when; }
    // Takes one of the worker's messages; nothing after the result.
    void Take(const WorkerMessage& message);

    const std::string& Port() const { return port_; }
    // The unit's serial number; empty when none was named.
    const std::string& Unit() const { return unit_; }
    // The port as results name it: "COM3 (SN-0042)", or "COM3" without a unit.
    std::string Label() const { return unit_.empty() ? port_ : port_ + " (" + unit_ + ")"; }
    // "starting", the worker's phase, then "completed", "cancelled" or "failed".
    const std::string& Phase() const { return phase_; }
    const WorkerProgress& Progress() const { return progress_; }
    bool Finished() const { return result_.has_value(); }
    bool Ok() const { return result_ && result_->ok; }
    bool Cancelled() const { return result_ && result_->outcome == OutcomeKind::Cancelled; }
    // Ended before anything was sent: the port could not be opened, a serial server could not
    // be reached.
    bool SetUpFailed() const { return result_ && result_->outcome == OutcomeKind::SetUp; }
    // The failure line; empty while running and when it completed.
    std::string Reason() const;
    // Why the download's record could not be written; empty when it was, or none was due.
    std::string RecordError() const;
    // From the start of the worker to its result; 0 while running.
    double Seconds() const;

private:
    std::string port_;
    std::string unit_;
    std::string phase_ = "starting";
    WorkerProgress progress_;
    std::optional<WorkerResult> result_;
    QDateTime started_;
    QDateTime ended_;
};
