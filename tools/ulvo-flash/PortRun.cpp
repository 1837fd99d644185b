/*
 * Folds a worker's messages into the state of its port; the first result closes it, and the texts
 * and the duration are derived from what was kept.
 */
#include "tools/ulvo-flash/PortRun.h"

void PortRun::Take(const WorkerMessage& message) {
    if (result_) {
        return;
    }
    if (const auto* phase = message.As<WorkerPhase>()) {
        phase_ = phase->phase.toStdString();
    } else if (const auto* progress = message.As<WorkerProgress>()) {
        progress_ = *progress;
    } else if (const auto* result = message.As<WorkerResult>()) {
        result_ = *result;
        // Ok() and Cancelled() read result_, so it has to be stored before the phase is chosen.
        phase_ = Ok() ? "completed" : (Cancelled() ? "cancelled" : "failed");
        ended_ = QDateTime::currentDateTime();
    }
}

std::string PortRun::Reason() const {
    return result_ && !result_->ok ? result_->reason.toStdString() : std::string();
}

std::string PortRun::RecordError() const {
    return result_ ? result_->record_error.toStdString() : std::string();
}

double PortRun::Seconds() const {
    // Both times are needed, so a running port gives 0; 42500 ms between them gives 42.5.
    return started_.isValid() && ended_.isValid()
               ? static_cast<double>(started_.msecsTo(ended_)) / 1000.0
               : 0.0;
}
