// The shift's figures from the workers' results: the yield report's rules, units per hour over
// busy time, only downloads that have a record, and the same figures as the report's own tally
// of the records the same downloads left.
#include "line/ShiftTally.h"

#include "download/DownloadOutcome.h"
#include "records/DownloadRecord.h"
#include "records/RecordScanner.h"
#include "records/YieldTally.h"
#include "worker/WorkerEvents.h"
#include "worker/WorkerMessage.h"

#include <QDateTime>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Failures = std::vector<std::pair<std::string, std::uint64_t>>;

constexpr std::int64_t Second = 1000;
// 2026-12-01T07:00:00Z.
constexpr std::int64_t ShiftStart = 1796108400000;

struct Download {
    const char* unit;
    const char* token;
    // Seconds into the shift; a download with `began` false never began: no record, no times.
    std::int64_t from = 0;
    std::int64_t to = 60;
    bool began = true;
};

WorkerResult ResultOf(const Download& d) {
    WorkerResult result;
    result.unit = d.unit;
    result.outcome = OutcomeFromToken(d.token);
    result.ok = result.outcome == OutcomeKind::Completed;
    if (d.began) {
        result.started = ShiftStart + d.from * Second;
        result.ended = ShiftStart + d.to * Second;
    }
    return result;
}

struct ShiftRow {
    const char* name;
    std::vector<Download> downloads;
    std::uint64_t downloadsCounted;
    std::uint64_t passed;
    std::uint64_t failed;
    std::uint64_t firstPass;
    Failures failures;
    std::int64_t busySeconds;
    double unitsPerHour;
    std::uint64_t setUp = 0;
};

class ShiftCounting : public ::testing::TestWithParam<ShiftRow> {};

TEST_P(ShiftCounting, CountsByTheYieldReportsRules) {
    const ShiftRow& row = GetParam();
    line::ShiftTally tally;
    for (const Download& d : row.downloads) {
        EXPECT_EQ(tally.Add("COM1", ResultOf(d)), d.began) << d.unit << " " << d.token;
    }
    const YieldFigures figures = tally.Figures();
    EXPECT_EQ(figures.downloads, row.downloadsCounted);
    EXPECT_EQ(figures.units_passed, row.passed);
    EXPECT_EQ(figures.units_failed, row.failed);
    EXPECT_EQ(figures.first_pass_units, row.firstPass);
    EXPECT_EQ(figures.set_up, row.setUp);
    EXPECT_EQ(figures.failures, row.failures);
    EXPECT_EQ(figures.busy_milliseconds, row.busySeconds * Second);
    EXPECT_DOUBLE_EQ(figures.UnitsPerHour(), row.unitsPerHour);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShiftCounting,
    ::testing::Values(
        ShiftRow{"Nothing", {}, 0, 0, 0, 0, {}, 0, 0.0},
        ShiftRow{"FailThenPassIsPassedButNotAtFirst",
                 {{"A", "timeout", 0, 60}, {"A", "completed", 60, 120}},
                 2,
                 1,
                 0,
                 0,
                 {{"timeout", 1}},
                 120,
                 30.0},
        ShiftRow{"PassThenFailStaysPassed",
                 {{"A", "completed"}, {"A", "line-lost", 60, 120}},
                 2,
                 1,
                 0,
                 1,
                 {{"line-lost", 1}},
                 120,
                 30.0},
        ShiftRow{"FailingTwiceIsOneFailedUnit",
                 {{"A", "timeout"}, {"A", "controller-status", 60, 120}},
                 2,
                 0,
                 1,
                 0,
                 {{"controller-status", 1}, {"timeout", 1}},
                 120,
                 30.0},
        ShiftRow{"EachResultWithoutAUnitIsAUnit",
                 {{"", "timeout"}, {"", "completed", 60, 120}, {"", "completed", 120, 180}},
                 3,
                 2,
                 1,
                 2,
                 {{"timeout", 1}},
                 180,
                 60.0},
        ShiftRow{"CausesLargestFirst",
                 {{"A", "timeout"},
                  {"B", "line-lost"},
                  {"C", "line-lost"},
                  {"D", "completed"},
                  {"E", "bad-answer"},
                  {"E", "line-lost"}},
                 6,
                 1,
                 4,
                 1,
                 {{"line-lost", 3}, {"bad-answer", 1}, {"timeout", 1}},
                 60,
                 300.0},
        // Nothing was sent to B; E failed its one download; F was refused before it passed, so
        // its pass is its first download.
        ShiftRow{"ASetUpRefusalIsNoUnitNoFailureAndNoBusyTime",
                 {{"B", "set-up", 0, 600},
                  {"E", "set-up", 0, 600},
                  {"E", "bad-answer", 0, 60},
                  {"F", "set-up", 0, 600},
                  {"F", "completed", 60, 120},
                  {"", "set-up", 0, 600}},
                 2,
                 1,
                 1,
                 1,
                 {{"bad-answer", 1}},
                 120,
                 60.0,
                 4},
        // Two ports at once are busy once; the idle hour between downloads is not busy.
        ShiftRow{
            "UnitsPerHourHoldWhileTheStationWaits",
            {{"A", "completed", 0, 60}, {"B", "completed", 30, 90}, {"C", "completed", 3690, 3720}},
            3,
            3,
            0,
            3,
            {},
            120,
            90.0},
        // Refused before the start, a worker that could not start, a start cancelled while
        // queued: none left a record, so none is in the figures.
        ShiftRow{"AResultWithoutItsRecordIsNotCounted",
                 {{"A", "completed"},
                  {"B", "set-up", 0, 0, false},
                  {"C", "worker-lost", 0, 0, false},
                  {"A", "cancelled", 0, 0, false}},
                 1,
                 1,
                 0,
                 1,
                 {},
                 60,
                 60.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The station's figures from its workers' result lines, as the worker writes them and the
// station reads them, equal the report's tally of the records those downloads left, busy time
// to the millisecond included.
TEST(ShiftTally, AgreesWithTheReportsTallyOfTheRecords) {
    struct Kept {
        const char* port;
        const char* unit;
        OutcomeKind kind;
        // Milliseconds into the shift, odd ones, so that a time cut to the second shows.
        std::int64_t from;
        std::int64_t to;
    };
    const Kept downloads[] = {
        {"COM1", "SN-A", OutcomeKind::ControllerStatus, 17, 9'183},
        {"COM2", "", OutcomeKind::Completed, 1'511, 12'907},
        {"COM3", "SN-C", OutcomeKind::SetUp, 2'003, 2'411},
        {"COM1", "SN-A", OutcomeKind::Completed, 11'021, 23'999},
    };
    line::ShiftTally shift;
    YieldTally report;
    RecordScanner scanner;
    for (const Kept& d : downloads) {
        DownloadRecord record;
        record.program = "ulvo-station";
        record.port = d.port;
        record.unit = d.unit;
        record.started = QDateTime::fromMSecsSinceEpoch(ShiftStart + d.from);
        record.ended = QDateTime::fromMSecsSinceEpoch(ShiftStart + d.to);
        record.ok = d.kind == OutcomeKind::Completed;
        record.outcome = OutcomeToken(d.kind);
        ScannedRecord scanned;
        const QByteArray recordLine = record.ToJsonLine().chopped(1);
        ASSERT_EQ(scanner.Scan(recordLine.toStdString(), scanned), nullptr) << recordLine.data();
        report.Add(scanned);

        // The worker's own result line, read back as the station reads it.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
        ASSERT_NE(out, nullptr);
        WorkerEvents events(d.port, d.unit, out.get());
        DownloadOutcome outcome;
        outcome.kind = d.kind;
        outcome.reason = record.ok ? "" : "it failed";
        events.Result(outcome, 0, 0, {}, &record);
        std::rewind(out.get());
        char line[4096] = {};
        ASSERT_NE(std::fgets(line, sizeof line, out.get()), nullptr);
        const WorkerMessage message = WorkerMessage::Decode(QByteArray(line).chopped(1));
        const auto* result = message.As<WorkerResult>();
        ASSERT_NE(result, nullptr) << line;
        EXPECT_TRUE(shift.Add(message.Port(), *result)) << line;
    }
    const YieldFigures station = shift.Figures();
    const YieldFigures records = report.Total();
    EXPECT_EQ(station.downloads, 3u);
    EXPECT_EQ(station.set_up, 1u);
    EXPECT_EQ(station.downloads, records.downloads);
    EXPECT_EQ(station.units_passed, records.units_passed);
    EXPECT_EQ(station.units_failed, records.units_failed);
    EXPECT_EQ(station.first_pass_units, records.first_pass_units);
    EXPECT_EQ(station.set_up, records.set_up);
    EXPECT_EQ(station.failures, records.failures);
    EXPECT_EQ(station.busy_milliseconds, 23'999 - 17);
    EXPECT_EQ(station.busy_milliseconds, records.busy_milliseconds);
    EXPECT_EQ(station.UnitsPerHour(), records.UnitsPerHour());
}

} // namespace
