#pragma once

#include "records/RecordScanner.h"
#include "records/YieldFigures.h"
#include "records/YieldTally.h"
#include "worker/WorkerMessage.h"

#include <QString>
#include <string>

namespace line {

// The shift's figures of one station, counted from its downloads' results as they come in by
// the yield report's own tally, so the station says what `ulvo-flash --report` says of the
// records the same downloads left: units, first-pass yield, busy time and units per hour over
// it, failures by outcome, set-up refusals apart. A result counts as its record does, and only
// when a record of it was kept (the result then carries the record's start and end): a download
// that never began (refused before its start, a worker that could not start, a start cancelled
// while queued) or whose record was lost is in no record, so in no figure either.
class ShiftTally {
public:
    // `program` as the station's records name it.
    explicit ShiftTally(std::string program = "ulvo-station");

    // The result of a download on `port` ("COM3"); false when it is not counted (no record).
    bool Add(const QString& port, const WorkerResult& result);
    YieldFigures Figures() const { return tally_.Total(); }

private:
    YieldTally tally_;
    // Kept between results, as the report keeps its scanned record between lines.
    ScannedRecord record_;
};

} // namespace line
