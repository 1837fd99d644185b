#include "line/StationTotals.h"

namespace station {

void StationTotals::NoteStart() {
    if (!sinceFirstStart_.isValid()) {
        sinceFirstStart_.start();
    }
}

void StationTotals::NoteResult(bool ok) {
    ok ? ++passed_ : ++failed_;
}

double StationTotals::UnitsPerHour() const {
    if (!sinceFirstStart_.isValid()) {
        return 0;
    }
    return UnitsPerHour(std::chrono::milliseconds(sinceFirstStart_.elapsed()));
}

double StationTotals::UnitsPerHour(std::chrono::milliseconds elapsed) const {
    constexpr std::chrono::milliseconds Hour = std::chrono::hours(1);
    if (passed_ == 0 || elapsed.count() <= 0) {
        return 0;
    }
    return passed_ * static_cast<double>(Hour.count()) / static_cast<double>(elapsed.count());
}

} // namespace station
