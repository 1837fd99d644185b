#pragma once

#include <QElapsedTimer>
#include <chrono>

namespace station {

// Passed and failed units since the station started, and the pace of passed units. The pace
// counts from the first download, so the minutes before the operator begins do not lower it.
class StationTotals {
public:
    void NoteStart();
    void NoteResult(bool ok);

    int Passed() const { return passed_; }
    int Failed() const { return failed_; }
    // Passed units per hour since the first start; 0 before any unit passed.
    double UnitsPerHour() const;
    // The same with the elapsed time given, for the display and tests.
    double UnitsPerHour(std::chrono::milliseconds elapsed) const;

private:
    int passed_ = 0;
    int failed_ = 0;
    QElapsedTimer sinceFirstStart_;
};

} // namespace station
