#pragma once

#include "records/YieldFigures.h"

#include <QString>
#include <utility>
#include <vector>

namespace line {

// The shift's figures as the station shows them, in the picture and the totals: a plain value
// made from the yield tally's figures, so both show what the yield report says.
struct ShiftFigures {
    // Units with at least one passed download (a unit that failed and then passed is here).
    int passed = 0;
    // Units none of whose downloads passed.
    int failed = 0;
    // Every download counted, passed or not.
    int downloads = 0;
    // Set-up refusals: nothing was sent to the unit, so they are no download and no unit.
    int notStarted = 0;
    // Units whose first download passed, in percent of the units; 0 for no units.
    double firstPassPercent = 0;
    // Units per hour of busy time, so the pace holds while the station waits.
    double unitsPerHour = 0;
    // Every failed download by its outcome token ("timeout", "controller-status"), the most
    // frequent first, equal counts in the order of their tokens.
    std::vector<std::pair<QString, int>> failures;

    static ShiftFigures From(const YieldFigures& figures);
};

} // namespace line
