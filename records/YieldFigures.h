#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What a yield tally says about one group of downloads (a port, a program, an image, a slot, or
// all of them): how many downloads, how many units passed and failed, how many passed at their
// first download, how long the station was busy, and the failures by outcome token.
struct YieldFigures {
    std::string group;
    std::uint64_t downloads = 0;
    std::uint64_t units_passed = 0;
    std::uint64_t units_failed = 0;
    std::uint64_t first_pass_units = 0;
    // Set-up refusals (outcome "set-up"): nothing was sent to the unit, so none of them is a
    // download, a unit or busy time.
    std::uint64_t set_up = 0;
    std::int64_t busy_milliseconds = 0;
    // The outcome token of every download that did not end ok, with its count: largest count
    // first, equal counts by token.
    std::vector<std::pair<std::string, std::uint64_t>> failures;

    std::uint64_t Units() const { return units_passed + units_failed; }
    // Units whose first download passed, in percent of the units; 0 for no units.
    double FirstPassYieldPercent() const {
        return Units() == 0 ? 0.0 : 100.0 * static_cast<double>(first_pass_units) /
                                        static_cast<double>(Units());
    }
    // Units per hour of busy time; 0 when the station was never busy.
    double UnitsPerHour() const {
        return busy_milliseconds <= 0 ? 0.0
                                      : static_cast<double>(Units()) * 3'600'000.0 /
                                            static_cast<double>(busy_milliseconds);
    }
};
