#pragma once

#include "records/YieldTally.h"

#include <string>

// The period a yield report covers, from --since and --until as a technician writes them: an ISO
// date ("2026-12-01") or date-time ("2026-12-01T06:00", seconds optional, a space for the T
// allowed), in local time unless an offset is written. --since is the first moment counted;
// --until is the first one no longer counted, and a date alone for it means the end of that
// day, so `--since 2026-12-01 --until 2026-12-01` is that whole day.
struct ReportPeriod {
    std::string since; // as given; empty when not
    std::string until;

    // Throws std::invalid_argument with one line naming the option for a text that is not a
    // date or date-time, or a period that ends before it begins.
    YieldTally::Period Bounds() const;
};
