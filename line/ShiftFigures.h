#pragma once

#include <QString>
#include <utility>
#include <vector>

namespace station {

// The shift's figures as the station's picture draws them: units, not downloads, passed and
// failed, and the failed downloads by how they ended. A plain value, so the picture draws the
// same from wherever the figures are counted.
struct ShiftFigures {
    // Units with at least one passed download (a unit that failed and then passed is here).
    int passed = 0;
    // Units none of whose downloads passed.
    int failed = 0;
    // Every download counted, passed or not.
    int downloads = 0;
    // Set-up refusals: nothing was sent to the unit, so they are no download and no unit.
    int notStarted = 0;
    // Every failed download by its outcome token ("timeout", "controller-status"), the most
    // frequent first, equal counts in the order of their tokens.
    std::vector<std::pair<QString, int>> failures;
};

} // namespace station
