// A port's slot on its own: the scan check, what a pass and a failure leave of the unit, the
// state an adapter that goes away leaves, and the result in words.
#include "line/PortSlot.h"

#include <gtest/gtest.h>

namespace {

using line::PortSlot;
using State = PortSlot::State;

WorkerResult Result(bool ok, const QString& reason = {}, const QString& unit = {}) {
    WorkerResult result;
    result.ok = ok;
    result.reason = reason;
    result.unit = unit;
    return result;
}

struct ScanRow {
    const char* name;
    QString text;
    const char* refusal; // empty when the unit is taken
};

class SlotScan : public ::testing::TestWithParam<ScanRow> {};

TEST_P(SlotScan, TakesAPrintableSerialAndSaysWhyItRefusesTheRest) {
    const ScanRow& row = GetParam();
    PortSlot slot(3);
    const bool taken = slot.ScanUnit(row.text);
    if (QString(row.refusal).isEmpty()) {
        EXPECT_TRUE(taken);
        EXPECT_EQ(slot.Unit(), row.text);
        EXPECT_TRUE(slot.UnitProblem().isEmpty());
    } else {
        EXPECT_FALSE(taken);
        EXPECT_TRUE(slot.Unit().isEmpty());
        EXPECT_NE(slot.UnitProblem().indexOf(row.refusal), -1) << slot.UnitProblem().toStdString();
        // The next good scan clears the problem.
        EXPECT_TRUE(slot.ScanUnit("SN-7"));
        EXPECT_TRUE(slot.UnitProblem().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SlotScan,
                         ::testing::Values(ScanRow{"Serial", "SN-0042", ""},
                                           ScanRow{"SixtyFourCharacters", QString(64, 'x'), ""},
                                           ScanRow{"SixtyFiveCharacters", QString(65, 'x'),
                                                   "the unit for COM3 has 65 characters"},
                                           ScanRow{"GroupSeparator",
                                                   QString("SN") + QChar(0x1d) + "0042",
                                                   "the unit for COM3 holds a control character"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortSlot, AScanWhileItsDownloadRunsIsRefused) {
    PortSlot slot(2);
    ASSERT_TRUE(slot.ScanUnit("SN-1"));
    slot.Start();
    EXPECT_FALSE(slot.ScanUnit("SN-2"));
    EXPECT_EQ(slot.Unit(), "SN-1");
    EXPECT_EQ(slot.UnitProblem(),
              "COM2 is still downloading to SN-1: scan the next unit once it has ended.");
}

// A pass clears the unit: the next board needs its own scan. A failure keeps it for a retry.
// The next scan is the next board, and the result on show was the last one's.
TEST(PortSlot, APassClearsTheUnitAFailureKeepsItAndTheNextScanClearsTheResult) {
    const struct {
        WorkerResult result;
        const char* shown;
        const char* unitAfter;
        State state;
        int percent;
    } cases[] = {
        {Result(true, {}, "SN-9"), "SN-9: Passed", "", State::Passed, 100},
        {Result(false, "Firmware write operation failed.", "SN-9"),
         "SN-9: Firmware write operation failed.", "SN-9", State::Failed, 40},
    };
    for (const auto& c : cases) {
        PortSlot slot(1);
        ASSERT_TRUE(slot.ScanUnit("SN-9"));
        slot.Start();
        WorkerProgress at40;
        at40.percent = 40;
        slot.setProgress(at40);
        slot.Finish(c.result);
        EXPECT_EQ(slot.CurrentState(), c.state);
        EXPECT_EQ(slot.ResultText(), c.shown);
        EXPECT_EQ(slot.Unit(), c.unitAfter);
        EXPECT_EQ(slot.Percent(), c.percent);
        EXPECT_FALSE(slot.Progress()) << "speed and time left outlived the download";
        ASSERT_TRUE(slot.LastResult());
        ASSERT_TRUE(slot.ScanUnit("SN-10"));
        EXPECT_EQ(slot.CurrentState(), State::Idle);
        EXPECT_TRUE(slot.ResultText().isEmpty());
        EXPECT_EQ(slot.Percent(), 0);
        EXPECT_EQ(slot.Phase(), "idle");
    }
}

TEST(PortSlot, AFailureStaysWhenTheAdapterGoesAndNothingStartsUntilItIsBack) {
    PortSlot slot(2);
    slot.Start();
    EXPECT_FALSE(slot.MayStart());
    EXPECT_TRUE(slot.MayCancel());
    slot.setPresent(false);
    EXPECT_EQ(slot.CurrentState(), State::Running);
    slot.Finish(Result(false, "The serial port COM2 was lost."));
    slot.setPresent(false);
    EXPECT_EQ(slot.CurrentState(), State::Failed);
    EXPECT_EQ(slot.ResultText(), "The serial port COM2 was lost.");
    EXPECT_FALSE(slot.MayStart());
    // A scan now is a board on a fixture without its adapter.
    ASSERT_TRUE(slot.ScanUnit("SN-3"));
    EXPECT_EQ(slot.CurrentState(), State::Absent);
    EXPECT_EQ(slot.Phase(), "no adapter");
    slot.setPresent(true);
    EXPECT_EQ(slot.CurrentState(), State::Idle);
    EXPECT_TRUE(slot.MayStart());
    slot.setStartAllowed(false);
    EXPECT_FALSE(slot.MayStart()) << "a closing station started a port";
}

// A download whose record could not be written does not look like any other, and says so once.
TEST(PortSlot, AResultWithoutItsRecordSaysSo) {
    const QString unrecorded = "The download record could not be written: disk full.";
    const struct {
        bool ok;
        QString reason;
        QString shown;
    } cases[] = {
        {true, "", "Passed. " + unrecorded},
        {false, "Firmware write operation failed.",
         "Firmware write operation failed. " + unrecorded},
        {false, "Worker lost. " + unrecorded, "Worker lost. " + unrecorded},
    };
    for (const auto& c : cases) {
        PortSlot slot(1);
        slot.Start();
        WorkerResult result = Result(c.ok, c.reason);
        result.record_error = unrecorded;
        slot.Finish(result);
        EXPECT_EQ(slot.ResultText(), c.shown);
    }
}

} // namespace
