/*
 * Keeps the benchmark's cases with the samples of their counted runs, and turns those into
 * medians. The cases are added first; Run then fills their samples round by round, and Median
 * looks a case up by name and collects one figure from each of its samples. Before Run there are
 * no samples, and the median of a known case is 0.
 */
#include "bench/support/Rounds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace bench {

Rounds::Rounds(int rounds) : rounds_(rounds) {
    if (rounds < MinimumRounds) {
        throw std::invalid_argument("at least " + std::to_string(MinimumRounds) +
                                    " rounds are needed for a median, not " +
                                    std::to_string(rounds));
    }
}

bool Rounds::TakeOption(int argc, char** argv, int& i, int& rounds) {
    // atoi gives 0 for text that is no number, so that is refused like too small a count; i and
    // rounds stay untouched on refusal.
    if (std::strcmp(argv[i], "--rounds") != 0 || i + 1 >= argc ||
        std::atoi(argv[i + 1]) < MinimumRounds) {
        return false;
    }
    rounds = std::atoi(argv[++i]);
    return true;
}

void Rounds::Add(std::string name, Measure measure) {
    nameWidth_ = std::max(nameWidth_, name.size());
    cases_.push_back({std::move(name), std::move(measure), {}});
}

void Rounds::Run() {
    std::printf("warm-up (not counted):\n");
    std::fflush(stdout);
    for (const Case& c : cases_) {
        // The warm-up's sample is printed and dropped; it never reaches c.samples.
        Print(c, c.measure());
    }
    for (int round = 1; round <= rounds_; ++round) {
        std::printf("round %d of %d:\n", round, rounds_);
        std::fflush(stdout);
        // Pointers, so that samples land in the cases themselves while cases_ keeps its order; a
        // measure must not call Add, which could move the cases.
        std::vector<Case*> order;
        for (Case& c : cases_) {
            order.push_back(&c);
        }
        if (round % 2 == 0) {
            std::reverse(order.begin(), order.end());
        }
        for (Case* c : order) {
            c->samples.push_back(c->measure());
            Print(*c, c->samples.back());
        }
    }
    std::printf("median of %d rounds:\n", rounds_);
    for (const Case& c : cases_) {
        Sample median;
        // The first round's sample gives the names, decimals and units; a figure missing from a
        // later round makes Median throw.
        for (const Sample::Figure& f : c.samples.front().figures) {
            median.Add(f.name, Median(c.name, f.name), f.decimals, f.unit);
        }
        Print(c, median);
    }
}

double Rounds::Median(const std::string& name, const std::string& figure) const {
    std::vector<double> values;
    for (const Sample& s : Find(name).samples) {
        const auto f =
            std::find_if(s.figures.begin(), s.figures.end(),
                         [&figure](const Sample::Figure& f) { return f.name == figure; });
        if (f == s.figures.end()) {
            throw std::out_of_range("case " + name + " has no figure " + figure);
        }
        values.push_back(f->value);
    }
    return MedianOf(std::move(values));
}

double Rounds::MedianOf(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // Of 1, 2, 4, 9 the middle index is 2, giving (2 + 4) / 2 = 3; of 1, 2, 9 it is 1, giving 2.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

const Rounds::Case& Rounds::Find(const std::string& name) const {
    const auto c = std::find_if(cases_.begin(), cases_.end(),
                                [&name](const Case& c) { return c.name == name; });
    if (c == cases_.end()) {
        throw std::out_of_range("no case " + name);
    }
    return *c;
}

void Rounds::Print(const Case& c, const Sample& s) const {
    std::printf("  %-*s ", static_cast<int>(nameWidth_), c.name.c_str());
    const char* separator = "";
    for (const Sample::Figure& f : s.figures) {
        std::printf("%s%s %.*f%s%s", separator, f.name.c_str(), f.decimals, f.value,
                    f.unit.empty() ? "" : " ", f.unit.c_str());
        separator = ", ";
    }
    if (!s.remark.empty()) {
        std::printf("%s%s", s.figures.empty() ? "" : "; ", s.remark.c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace bench
