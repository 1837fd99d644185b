// A failed download's cause in a few plain words, from how it ended: every outcome kind, the step
// where it matters, the controller's statuses by what went wrong on the board.
#include "download/ShortCause.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

// Checks ShortCause from three sides. A table of rows, each with a kind, phase, optional status
// and expected words, pins the exact text. A sweep over kinds, phases and a few statuses then
// bounds the length of whatever text comes back, counted by the Words helper. The last test passes
// a whole DownloadOutcome whose text contradicts its kind. No test needs a board or a running
// transfer, since the cause is worked out from values alone.
struct CauseRow {
    const char* name;
    OutcomeKind kind;
    DownloadPhase phase;
    std::optional<int> status;
    const char* words;
};

class ShortCauseOf : public ::testing::TestWithParam<CauseRow> {};

TEST_P(ShortCauseOf, SaysWhyInAFewWords) {
    const CauseRow& row = GetParam();
    EXPECT_EQ(ShortCause(row.kind, row.phase, row.status), row.words);
}

using K = OutcomeKind;
using P = DownloadPhase;

// The timeout rows differ only in phase, which picks the first word. Several statuses share words:
// 4 and 6 are both "Erase failed", 2 and 15 "Bad block", 3 and 16 "Bad address". Status 23 has no
// words of its own, so its number is shown. The first field becomes part of the gtest name, so it
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShortCauseOf,
    ::testing::Values(
        CauseRow{"Completed", K::Completed, P::Completing, std::nullopt, ""},
        CauseRow{"Cancelled", K::Cancelled, P::Writing, std::nullopt, "Cancelled"},
        CauseRow{"TimeoutAtPrepare", K::Timeout, P::Preparing, std::nullopt, "Start: no answer"},
        CauseRow{"TimeoutAtErase", K::Timeout, P::Erasing, std::nullopt, "Erase: no answer"},
        CauseRow{"TimeoutMidWrite", K::Timeout, P::Writing, std::nullopt, "Write: no answer"},
        CauseRow{"TimeoutAtComplete", K::Timeout, P::Completing, std::nullopt, "Finish: no answer"},
        CauseRow{"StatusInvalidCommand", K::ControllerStatus, P::Preparing, 1, "Command refused"},
        CauseRow{"StatusInvalidBlock", K::ControllerStatus, P::Writing, 2, "Bad block"},
        CauseRow{"StatusInvalidAddress", K::ControllerStatus, P::Writing, 3, "Bad address"},
        CauseRow{"StatusEraseFailed", K::ControllerStatus, P::Erasing, 4, "Erase failed"},
        CauseRow{"StatusExternalEraseFailed", K::ControllerStatus, P::Erasing, 6, "Erase failed"},
        CauseRow{"StatusProgrammingFailed", K::ControllerStatus, P::Writing, 7,
                 "Flash write failed"},
        CauseRow{"StatusEepromFailed", K::ControllerStatus, P::Writing, 12, "EEPROM write failed"},
        CauseRow{"StatusChecksum", K::ControllerStatus, P::Completing, 11, "Checksum failed"},
        CauseRow{"StatusFrameChecksum", K::ControllerStatus, P::Writing, 15, "Bad block"},
        CauseRow{"StatusAddressRange", K::ControllerStatus, P::Writing, 16, "Bad address"},
        CauseRow{"StatusVerify", K::ControllerStatus, P::Completing, 17, "Verify failed"},
        CauseRow{"StatusBeyondTheTable", K::ControllerStatus, P::Writing, 23, "Board error 23"},
        CauseRow{"StatusNotGiven", K::ControllerStatus, P::Writing, std::nullopt, "Board error"},
        CauseRow{"BadAnswerMidWrite", K::BadAnswer, P::Writing, std::nullopt, "Write: bad answer"},
        CauseRow{"LineLost", K::LineLost, P::Writing, std::nullopt, "Connection lost"},
        CauseRow{"SetUp", K::SetUp, P::Preparing, std::nullopt, "Not started"},
        CauseRow{"WorkerLost", K::WorkerLost, P::Writing, std::nullopt, "Station fault"}),
    [](const auto& info) { return std::string(info.param.name); });

int Words(const std::string& text) {
    std::istringstream in(text);
    int count = 0;
    // Extraction splits on whitespace only, so "Start: no answer" counts as three words, with the
    // colon kept on the first.
    for (std::string word; in >> word;) {
        ++count;
    }
    return count;
}

// Large enough to read at two metres means few letters on a tile: every failure, at every step,
// with every status the controller may give, has words, and no more than three of them.
TEST(ShortCause, EveryFailureHasAtMostThreeWords) {
    // The loop relies on the kinds being numbered without gaps from 0 and on WorkerLost being the
    // last; a kind added after it would not be swept.
    for (int k = 0; k <= static_cast<int>(K::WorkerLost); ++k) {
        const auto kind = static_cast<K>(k);
        for (P phase : {P::Preparing, P::Erasing, P::Writing, P::Completing}) {
            // No status, then three numbers that have no row in the table above, so the limits are
            // also tried on statuses without an exact expected text.
            for (std::optional<int> status : {std::optional<int>{}, std::optional<int>{0},
                                              std::optional<int>{5}, std::optional<int>{255}}) {
                const std::string words = ShortCause(kind, phase, status);
                const std::string what = std::string(OutcomeToken(kind)) + " at phase " +
                                         std::to_string(static_cast<int>(phase));
                if (kind == K::Completed) {
                    EXPECT_TRUE(words.empty()) << what;
                    // Success has no cause to show, so it must skip the lower bound of one word
                    // below.
                    continue;
                }
                EXPECT_GE(Words(words), 1) << what;
                EXPECT_LE(Words(words), 3) << what << ": " << words;
                // A limit on words alone would let long ones through. The longest text in the
                // table, "EEPROM write failed", has 19 characters.
                EXPECT_LE(words.size(), 21u) << what << ": " << words;
            }
        }
    }
}

// The cause comes from the outcome's kind, not from its text: a reason that reads like another
// kind changes nothing.
TEST(ShortCause, TakesTheKindNotTheReasonText) {
    DownloadOutcome outcome;
    outcome.kind = OutcomeKind::LineLost;
    outcome.phase = DownloadPhase::Writing;
    // Both texts speak of a timeout and the reason also of a checksum. Were they read, the answer
    // at this phase would be "Write: no answer" or "Checksum failed".
    outcome.line = "Timeout waiting for response";
    outcome.reason = "Timeout waiting for response (Ulvo Error: Flash Checksum Failed)";
    EXPECT_EQ(ShortCause(outcome), "Connection lost");
}

} // namespace
