// What a tile says in its largest letters, by its state, its adapter and its last result.
#include "station/TileFace.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using station::PortTile;
using station::TileFace;
using State = PortTile::State;

struct FaceRow {
    const char* name;
    State state;
    bool present;
    std::optional<OutcomeKind> outcome;
    std::optional<int> status;
    std::optional<DownloadPhase> endedIn;
    const char* word;
    const char* cause;
    bool gone;
};

class TileFaceOf : public ::testing::TestWithParam<FaceRow> {};

TEST_P(TileFaceOf, SaysTheResultInOneWord) {
    const FaceRow& row = GetParam();
    std::optional<WorkerResult> result;
    if (row.state == State::Passed || row.state == State::Failed) {
        result = WorkerResult{};
        result->ok = row.state == State::Passed;
        result->outcome = row.outcome;
        result->status = row.status;
        result->reason = result->ok ? QString() : "Firmware write operation failed.";
        result->unit = "SN-1003";
    }
    const TileFace face = TileFace::For(row.state, row.present, result, row.endedIn);
    EXPECT_EQ(face.word.toStdString(), row.word);
    EXPECT_EQ(face.cause.toStdString(), row.cause);
    EXPECT_EQ(face.gone, row.gone);
}

using K = OutcomeKind;
using P = DownloadPhase;

INSTANTIATE_TEST_SUITE_P(
    Rows, TileFaceOf,
    ::testing::Values(
        FaceRow{"Idle", State::Idle, true, {}, {}, {}, "", "", false},
        FaceRow{"NoAdapter", State::Absent, false, {}, {}, {}, "", "", false},
        FaceRow{"Running", State::Running, true, {}, {}, P::Writing, "", "", false},
        FaceRow{"Passed", State::Passed, true, K::Completed, {}, P::Completing, "PASS", "", false},
        FaceRow{"PassedThenUnplugged",
                State::Passed,
                false,
                K::Completed,
                {},
                P::Completing,
                "GONE",
                "Unplugged after PASS",
                true},
        FaceRow{"FailedMidWriteNoAnswer",
                State::Failed,
                true,
                K::Timeout,
                {},
                P::Writing,
                "FAIL",
                "Write: no answer",
                false},
        FaceRow{"FailedByTheBoard", State::Failed, true, K::ControllerStatus, 7, P::Writing, "FAIL",
                "Flash write failed", false},
        FaceRow{"FailedBeforeAnyPhase",
                State::Failed,
                true,
                K::SetUp,
                {},
                {},
                "FAIL",
                "Not started",
                false},
        FaceRow{"FailedThenUnplugged",
                State::Failed,
                false,
                K::LineLost,
                {},
                P::Writing,
                "FAIL",
                "Connection lost",
                false},
        FaceRow{"FailedWithoutAKnownOutcome",
                State::Failed,
                true,
                {},
                {},
                P::Writing,
                "FAIL",
                "",
                false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
