// The download's events as its views receive them, and a stop that holds from any moment,
// against the virtual controller on a pseudo-terminal.
#include "download/DownloadSequence.h"
#include "download/DownloadView.h"
#include "image/ImageLayout.h"
#include "tests/support/ControllerLink.h"

#include <functional>

namespace {

using namespace std::chrono_literals;

// Compared whole with the outcome's reason, so the spacing around the hyphen is part of what the
// test expects.
const char* const CancelLine = "Firmware download operation canceled- unit state unknown.";

// Every event, in order, as a view receives it.
class EventLog : public DownloadView {
public:
    // The phase is recorded before the hook runs, so a phase in which a test asks for the stop is
    // itself in `phases`. The hook runs inside the sequence's own call, which lets a test act at
    // an exact point of Run() without a second thread.
    void PhaseBegan(DownloadPhase phase) override {
        phases.push_back(phase);
        // Calling an empty std::function throws, and tests that do not need the hook leave it
        // unset.
        if (onPhase) {
            onPhase(phase);
        }
    }
    void BlockSent(std::int32_t bytesSent, std::int32_t bytesTotal, float percent) override {
        blocks.push_back({bytesSent, bytesTotal, percent});
    }
    void Line(const std::string& text) override { lines.push_back(text); }
    void Finished(const DownloadOutcome& outcome) override { endings.push_back(outcome); }

    struct Block {
        std::int32_t sent, total;
        float percent;
    };
    std::vector<DownloadPhase> phases;
    std::vector<Block> blocks;
    std::vector<std::string> lines;
    std::vector<DownloadOutcome> endings;
    std::function<void(DownloadPhase)> onPhase;
};

// 524288 bytes of a repeating pattern. The cast keeps the product modulo 256, so byte 19 is 247
// and byte 20 is 4 (260 - 256). As 13 is odd, all 256 values occur before the pattern repeats.
std::vector<std::uint8_t> Image() {
    std::vector<std::uint8_t> image(524288);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 13);
    }
    return image;
}

// Each test calls Start() itself before it uses `link` or `sequence`. The log and the image are
// declared before the sequence that is built from them, so they also outlive it.
class SequenceEvents : public ControllerLink {
protected:
    void Start() {
        StartLink();
        sequence = std::make_unique<DownloadSequence>(view, image);
    }
    // The sequence goes first, while the link it ran over still exists; only then does the base
    // class take its part down.
    void TearDown() override {
        sequence.reset();
        ControllerLink::TearDown();
    }
    // Looks at what the controller received, not at what the sequence reports. Only data frames
    // count, and the check for an empty body must stay ahead of the read of its first byte, which
    // is the command code.
    std::size_t CommandFramesWithCode(std::uint8_t code) const {
        std::size_t n = 0;
        for (const sim::Frame& f : controller->ReceivedFrames()) {
            n += f.type == sim::Frame::TypeData && !f.body.empty() && f.body[0] == code ? 1 : 0;
        }
        return n;
    }

    const std::vector<std::uint8_t> image = Image();
    EventLog view;
    std::unique_ptr<DownloadSequence> sequence;
};

TEST_F(SequenceEvents, ACompletedDownloadTellsEveryStepOnceAndEndsOnce) {
    Start();
    sequence->Run(*link);
    EXPECT_EQ(view.phases,
              (std::vector<DownloadPhase>{DownloadPhase::Preparing, DownloadPhase::Erasing,
                                          DownloadPhase::Writing, DownloadPhase::Completing}));
    EXPECT_EQ(view.lines, std::vector<std::string>{"Firmware Write Complete."});
    // An ASSERT, because front() and back() below would be undefined on an empty list.
    ASSERT_EQ(view.blocks.size(), 2057u);
    const std::int32_t total = ImageLayout::BytesToSend(524288);
    // The first event already says 247 and not 0, so each count includes the block it announces.
    EXPECT_EQ(view.blocks.front().sent, 247);
    EXPECT_EQ(view.blocks.back().sent, total);
    // Compared exactly: the last block has to report a full 100, not a value that merely rounds to
    // it.
    EXPECT_EQ(view.blocks.back().percent, 100.0f);
    for (const EventLog::Block& b : view.blocks) {
        ASSERT_EQ(b.total, total);
    }
    ASSERT_EQ(view.endings.size(), 1u);
    const DownloadOutcome& outcome = view.endings[0];
    EXPECT_EQ(outcome.kind, OutcomeKind::Completed);
    EXPECT_EQ(outcome.phase, DownloadPhase::Completing);
    EXPECT_EQ(outcome.reason, "");
    EXPECT_FALSE(outcome.status.has_value());
    EXPECT_EQ(sequence->LastOutcome().kind, OutcomeKind::Completed);
    EXPECT_EQ(sequence->BytesSent(), total);
}

// When the stop is asked for, and how far the download then gets.
struct StopCase {
    const char* name;
    // None: before Run; else as that step begins.
    std::optional<DownloadPhase> askedAt;
    std::vector<DownloadPhase> phasesSeen;
    DownloadPhase endedIn;
    // How many command frames with code 1 the controller may have seen: none if the stop came
    // before Run(), one if it came during a phase.
    std::size_t prepareFrames;
};

class AStop : public SequenceEvents, public ::testing::WithParamInterface<StopCase> {};

// A stop asked for while preparing or erasing does not end the run at once: Erasing and Writing
// are still announced, and the download ends in Writing with no block sent. Asked for before
// Run(), it ends the download with no phase announced, though the outcome names Preparing.
TEST_P(AStop, HoldsUntilTheDownloadStopsBeforeItsFirstBlock) {
    const StopCase& c = GetParam();
    Start();
    if (c.askedAt) {
        view.onPhase = [this, &c](DownloadPhase phase) {
            if (phase == *c.askedAt) {
                sequence->RequestStop();
            }
        };
    } else {
        // Nothing is running yet, so the request has to be remembered until Run() looks at it. A
        // Run() that cleared old requests on entry would fail this case.
        sequence->RequestStop();
    }
    sequence->Run(*link);
    EXPECT_EQ(view.phases, c.phasesSeen);
    EXPECT_TRUE(view.blocks.empty());
    EXPECT_EQ(CommandFramesWithCode(3), 0u) << "a block went out";
    EXPECT_EQ(CommandFramesWithCode(1), c.prepareFrames);
    ASSERT_EQ(view.endings.size(), 1u);
    EXPECT_EQ(view.endings[0].kind, OutcomeKind::Cancelled);
    EXPECT_EQ(view.endings[0].phase, c.endedIn);
    EXPECT_EQ(view.endings[0].reason, CancelLine);

    // The stop ended that download; the next one runs whole.
    view = EventLog{};
    // The fresh log also dropped the onPhase hook; left in place, it would stop this run in the
    // same phase again. The assignment keeps the address of `view`, so the sequence still reports
    // to it.
    sequence->Run(*link);
    ASSERT_EQ(view.endings.size(), 1u);
    EXPECT_EQ(view.endings[0].kind, OutcomeKind::Completed) << view.endings[0].reason;
}

// The names become part of the test names, where gtest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AStop,
    ::testing::Values(
        StopCase{"BeforeTheDownload", std::nullopt, {}, DownloadPhase::Preparing, 0},
        StopCase{"WhilePreparing",
                 DownloadPhase::Preparing,
                 {DownloadPhase::Preparing, DownloadPhase::Erasing, DownloadPhase::Writing},
                 DownloadPhase::Writing,
                 1},
        StopCase{"WhileErasing",
                 DownloadPhase::Erasing,
                 {DownloadPhase::Preparing, DownloadPhase::Erasing, DownloadPhase::Writing},
                 DownloadPhase::Writing,
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
