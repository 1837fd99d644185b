/*
 * Copies yield figures into the value the station shows, casting the counts to int and taking both
 * rates ready-made.
 */
#include "line/ShiftFigures.h"

namespace line {

ShiftFigures ShiftFigures::From(const YieldFigures& figures) {
    ShiftFigures shift;
    shift.passed = static_cast<int>(figures.units_passed);
    shift.failed = static_cast<int>(figures.units_failed);
    shift.downloads = static_cast<int>(figures.downloads);
    shift.notStarted = static_cast<int>(figures.set_up);
    shift.firstPassPercent = figures.FirstPassYieldPercent();
    shift.unitsPerHour = figures.UnitsPerHour();
    // Nothing is sorted here: the failures keep the order YieldFigures lists them in.
    for (const auto& [token, count] : figures.failures) {
        shift.failures.emplace_back(QString::fromStdString(token), static_cast<int>(count));
    }
    return shift;
}

} // namespace line
