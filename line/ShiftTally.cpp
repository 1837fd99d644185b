#include "line/ShiftTally.h"

#include "download/DownloadOutcome.h"

namespace line {

ShiftTally::ShiftTally(std::string program) {
    record_.program = std::move(program);
}

bool ShiftTally::Add(const QString& port, const WorkerResult& result) {
    if (!result.started || !result.ended) {
        return false;
    }
    record_.port = port.toStdString();
    record_.unit = result.unit.toStdString();
    // A token this build does not know reads as none, which the tally counts as "unknown".
    record_.outcome = result.outcome ? std::string(OutcomeToken(*result.outcome)) : std::string();
    record_.started = *result.started;
    record_.ended = *result.ended;
    record_.ok = result.ok;
    return tally_.Add(record_);
}

} // namespace line
