#pragma once

#include "line/ShiftFigures.h"

#include <QString>
#include <map>

namespace station {

// Counts the station's results into the shift's figures. A unit is a result's unit; a result
// without one is a unit of its own. A unit passed when any of its downloads passed, failed
// when none did; every failed download counts once under its outcome token. A set-up refusal
// (outcome "set-up": nothing was sent) is counted apart and is neither a download nor a unit.
class ShiftCount {
public:
    // One download's result: the unit it was for (empty: none named), whether it passed, and
    // its outcome token when it did not.
    void Note(const QString& unit, bool ok, const QString& outcomeToken);
    ShiftFigures Figures() const;

private:
    // Named units: whether any of its downloads passed.
    std::map<QString, bool> units_;
    int unnamedPassed_ = 0;
    int unnamedFailed_ = 0;
    int downloads_ = 0;
    int notStarted_ = 0;
    std::map<QString, int> failures_;
};

} // namespace station
