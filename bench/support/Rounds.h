#pragma once

#include "bench/support/Sample.h"

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Runs a benchmark's cases side by side so that a ratio between two of them does not rest on
// one sample taken in one order: every case runs once to warm up (not counted), then in each
// round every case runs once, in the order of the cases in odd rounds and in reverse in even
// ones, so no case always runs first, on cold caches, or last, after the others have filled
// the machine. Every run prints as it ends, then each case's median of the rounds; a ratio is
// taken between medians.
class Rounds {
public:
    // Fewer rounds than this leave no median worth the name.
    static constexpr int MinimumRounds = 3;

    using Measure = std::function<Sample()>;

    // Throws std::invalid_argument below MinimumRounds.
    explicit Rounds(int rounds);

    void Add(std::string name, Measure measure);
    // The warm-up, then the rounds, then the medians, printing each run.
    void Run();

    // The median of `figure` over the rounds of case `name`; throws std::out_of_range for a case
    // or figure that is not there.
    double Median(const std::string& name, const std::string& figure) const;

    // Takes "--rounds N" at argv[i] into `rounds` when N is at least MinimumRounds, moving `i`
    // past it; false when argv[i] is anything else, which the benchmark answers with its usage.
    static bool TakeOption(int argc, char** argv, int& i, int& rounds);

    // The middle value, or the mean of the two middle ones; 0 for none.
    static double MedianOf(std::vector<double> values);

private:
    struct Case {
        std::string name;
        Measure measure;
        std::vector<Sample> samples;
    };

    const Case& Find(const std::string& name) const;
    void Print(const Case& c, const Sample& s) const;

    const int rounds_;
    std::vector<Case> cases_;
    std::size_t nameWidth_ = 0;
};

} // namespace bench
