// Speed and time left against a fake clock: the text a person reads, how it settles, and that
// one fast or slow stretch moves it only a little.
#include "download/TransferEstimate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Step {
    std::chrono::milliseconds span; // time since the previous step
    std::int64_t bytes;             // bytes done by then
};

// A transfer that runs at `rate` bytes a second, sampled every quarter second for `span`.
std::vector<Step> Steady(double rate, std::chrono::milliseconds span, std::int64_t from = 0) {
    std::vector<Step> steps;
    for (auto t = 250ms; t <= span; t += 250ms) {
        steps.push_back({250ms, from + static_cast<std::int64_t>(rate * t.count() / 1000.0)});
    }
    return steps;
}

std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;
    std::int64_t total;
    std::vector<Step> steps;
    std::string text;
};

// A row of either table prints as its name in gtest's messages.
template <class Row>
requires requires(const Row& row) {
    row.name;
}
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class EstimateCase : public ::testing::TestWithParam<Case> {};

TEST_P(EstimateCase, TextAfterTheSteps) {
    const Case& c = GetParam();
    std::chrono::nanoseconds now = 5s;
    TransferEstimate estimate([&now] { return now; });
    estimate.Start(c.total);
    for (const Step& step : c.steps) {
        now += step.span;
        estimate.Update(step.bytes);
    }
    EXPECT_EQ(estimate.Text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    FakeClock, EstimateCase,
    ::testing::Values(
        Case{"nothing_before_a_second_of_data", 100000, Steady(1000, 750ms), "0 %"},
        Case{"steady_rate", 100000, Steady(1000, 42000ms), "42 %  1.0 kB/s  0:58 left"},
        Case{"one_fast_stretch_moves_it_a_little", 100000,
             Then(Steady(1000, 10000ms), {{250ms, 12500}}), "12 %  1.5 kB/s  0:57 left"},
        Case{"a_stall_slows_it_gradually", 100000,
             Then(Steady(1000, 10000ms), std::vector<Step>(8, Step{250ms, 10000})),
             "10 %  607 B/s  2:28 left"},
        Case{"the_shipped_image_at_line_speed", 507895, Steady(1920, 60000ms),
             "22 %  1.9 kB/s  3:25 left"},
        Case{"done", 1000, Then(Steady(500, 1000ms), {{1000ms, 1000}}),
             "100 %  500 B/s  0:00 left"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct FormatCase {
    const char* name;
    int percent;
    std::optional<double> speed;
    std::optional<double> left;
    std::string text;
};

class FormatRow : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatRow, Text) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(TransferEstimate::Format(c.percent, c.speed, c.left), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Units, FormatRow,
    ::testing::Values(
        FormatCase{"kilobytes", 42, 1890.5, 161.2, "42 %  1.9 kB/s  2:41 left"},
        FormatCase{"bytes", 100, 950.0, 0.0, "100 %  950 B/s  0:00 left"},
        FormatCase{"rounds_up_to_kilobytes", 7, 999.6, 59.6, "7 %  1.0 kB/s  1:00 left"},
        FormatCase{"megabytes_and_hours", 3, 1.26e6, 3725.0, "3 %  1.3 MB/s  1:02:05 left"},
        FormatCase{"no_estimate_yet", 5, std::nullopt, std::nullopt, "5 %"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

} // namespace
