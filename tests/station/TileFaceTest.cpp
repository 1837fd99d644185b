// What a tile says in its largest letters, from its port's slot as the station leaves it: its
// state, its adapter, its last result and the step that result came in.
#include "station/TileFace.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <string>

namespace {

using line::PortSlot;
using station::TileFace;

struct FaceRow {
    const char* name;
    // The phase events the download had, in order; empty: it never started.
    const char* phases;
    bool ended;
    // The result's outcome; none from a worker that names none the station knows.
    std::optional<OutcomeKind> outcome;
    std::optional<int> status;
    bool unplugged;
    const char* word;
    const char* cause;
    bool gone;
};

class TileFaceOf : public ::testing::TestWithParam<FaceRow> {};

TEST_P(TileFaceOf, SaysTheResultInOneWord) {
    const FaceRow& row = GetParam();
    PortSlot slot(3);
    const QStringList phases = QString(row.phases).split(' ', Qt::SkipEmptyParts);
    if (!phases.isEmpty()) {
        slot.Start();
        for (const QString& phase : phases) {
            slot.setPhase(phase);
        }
    }
    if (row.ended) {
        WorkerResult result;
        result.ok = row.outcome == OutcomeKind::Completed;
        result.outcome = row.outcome;
        result.status = row.status;
        result.reason = result.ok ? QString() : "Firmware write operation failed.";
        result.unit = "SN-1003";
        slot.Finish(result);
    }
    if (row.unplugged) {
        slot.setPresent(false);
    }
    const TileFace face = TileFace::Of(slot);
    EXPECT_EQ(face.word.toStdString(), row.word);
    EXPECT_EQ(face.cause.toStdString(), row.cause);
    EXPECT_EQ(face.gone, row.gone);
}

using K = OutcomeKind;

// The phase events of a download up to the step named.
constexpr const char* UpToWrite = "preparing erasing writing";
constexpr const char* Whole = "preparing erasing writing completing";

INSTANTIATE_TEST_SUITE_P(
    Rows, TileFaceOf,
    ::testing::Values(
        FaceRow{"Idle", "", false, std::nullopt, std::nullopt, false, "", "", false},
        FaceRow{"NoAdapter", "", false, std::nullopt, std::nullopt, true, "", "", false},
        FaceRow{"Running", UpToWrite, false, std::nullopt, std::nullopt, false, "", "", false},
        FaceRow{"Passed", Whole, true, K::Completed, std::nullopt, false, "PASS", "", false},
        FaceRow{"PassedThenUnplugged", Whole, true, K::Completed, std::nullopt, true, "GONE",
                "Unplugged after PASS", true},
        FaceRow{"FailedMidWriteNoAnswer", UpToWrite, true, K::Timeout, std::nullopt, false, "FAIL",
                "Write: no answer", false},
        FaceRow{"FailedAtEraseNoAnswer", "preparing erasing", true, K::Timeout, std::nullopt, false,
                "FAIL", "Erase: no answer", false},
        FaceRow{"FailedByTheBoard", UpToWrite, true, K::ControllerStatus, 7, false, "FAIL",
                "Flash write failed", false},
        FaceRow{"RefusedBeforeItStarted", "", true, K::SetUp, std::nullopt, false, "FAIL",
                "Not started", false},
        FaceRow{"FailedThenUnplugged", UpToWrite, true, K::LineLost, std::nullopt, true, "FAIL",
                "Connection lost", false},
        FaceRow{"FailedWithoutAKnownOutcome", UpToWrite, true, std::nullopt, std::nullopt, false,
                "FAIL", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
