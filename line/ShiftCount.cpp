/*
 * Folds results one by one into running counts and a verdict per unit, from which the shift's
 * totals are built afresh on each request without changing the counts.
 */
#include "line/ShiftCount.h"

#include "download/DownloadOutcome.h"

#include <algorithm>

namespace station {

void ShiftCount::Note(const QString& unit, bool ok, const QString& outcomeToken) {
    if (!ok && outcomeToken.toStdString() == OutcomeToken(OutcomeKind::SetUp)) {
        ++notStarted_;
        return;
    }
    ++downloads_;
    if (!ok) {
        ++failures_[outcomeToken];
    }
    if (unit.isEmpty()) {
        ok ? ++unnamedPassed_ : ++unnamedFailed_;
        return;
    }
    // A unit seen for the first time begins as false, and a pass sticks: fail, pass, fail for one
    // serial number leaves true, so it adds one passed unit and two failures.
    bool& passed = units_[unit];
    passed = passed || ok;
}

ShiftFigures ShiftCount::Figures() const {
    ShiftFigures figures;
    figures.passed = unnamedPassed_;
    figures.failed = unnamedFailed_;
    for (const auto& [unit, passed] : units_) {
        passed ? ++figures.passed : ++figures.failed;
    }
    figures.downloads = downloads_;
    figures.notStarted = notStarted_;
    figures.failures.assign(failures_.begin(), failures_.end());
    // The map gives token order; a stable sort by count keeps it among equals.
    std::stable_sort(figures.failures.begin(), figures.failures.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return figures;
}

} // namespace station
