// The four bootloader commands as transactions, against the virtual controller on a
// pseudo-terminal.
#include "tests/link/LinkFixture.h"

#include "platform/error/RunTimeError.h"
#include "tests/support/ControllerLink.h"

#include <QTimer>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Runs the real link against a simulated controller that can be scripted to misbehave. A test must
// call Start before it touches link or recorder, because both exist only from then on. The fault
// text is fixed at that moment and covers the whole test.
class LinkWithController : public ControllerLink {
protected:
    // An empty fault text gives a controller that answers normally. The response period is how
    // long the link waits before it resends, so a test that expects resends passes a period chosen
    // for that.
    void Start(const std::string& faults = std::string(),
               std::chrono::milliseconds responsePeriod = AnsweringPeriod) {
        StartLink(faults, 0ms, responsePeriod);
        // Attached after StartLink has returned, so lines raised while the link is set up are not
        // recorded. Tests compare the whole list, and an extra line at its front would break them.
        recorder = std::make_unique<LineRecorder>(*link);
    }

    // Data frames the controller received from the link (acknowledgements left out).
    std::vector<Bytes> CommandFrames() const {
        // Built afresh on every call from what the controller has recorded so far, so a later call
        // may return more frames. Resends count as separate entries.
        std::vector<Bytes> frames;
        for (const sim::Frame& f : controller->ReceivedFrames()) {
            // The raw frame is kept whole, from length byte to checksum, so tests can index it by
            // its position on the wire.
            if (f.type == sim::Frame::TypeData)
                frames.push_back(f.raw);
        }
        return frames;
    }

    std::unique_ptr<LineRecorder> recorder;
};

TEST_F(LinkWithController, DownloadCommandsSucceedWithTheirLinesAndFrames) {
    Start();
    Bytes block{0x08, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
    EXPECT_TRUE(link->PrepareDownload());
    EXPECT_TRUE(link->EraseFirmware());
    EXPECT_TRUE(link->WriteFirmware(7, block));
    EXPECT_TRUE(link->FirmwareDownloadComplete(3));
    // Four commands give three lines, because a successful WriteFirmware reports nothing.
    EXPECT_EQ(recorder->lines,
              (QStringList{"Prepare to Download Complete", "Firmware Erase Complete",
                           "Firmware Download Complete"}));
    const std::vector<Bytes> frames = CommandFrames();
    ASSERT_EQ(frames.size(), 4u);
    // The length byte counts the whole frame, itself and the checksum included, and the checksum
    // is the low byte of the sum of what precedes it: 04 + A0 + 01 = A5.
    EXPECT_EQ(frames[0], (Bytes{0x04, 0xA0, 0x01, 0xA5}));
    // The sequence number sits in the low half of the second byte. It is 0 again here because a
    // prepare restarts the numbering for the frame after it.
    EXPECT_EQ(frames[1], (Bytes{0x05, 0xA0, 0x02, 0x00, 0xA7}));
    // Seven block bytes plus length, type, command and checksum make 11, or 0x0B. The sum is
    // 0x2E8, and taking off 0x200 leaves the byte 0xE8, which also keeps the braced initialiser
    // from narrowing.
    EXPECT_EQ(frames[2], (Bytes{0x0B, 0xA1, 0x03, 0x08, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC,
                                0x0B + 0xA1 + 0x03 + 0x08 + 0xAA + 0xBB + 0xCC - 0x200}));
    EXPECT_EQ(frames[3][2], 0x04);
    EXPECT_EQ(link->TimeoutCount(), 0);
    EXPECT_FALSE(link->ResponseTimerRunning());
    // Every answer is acknowledged; the last acknowledgement may still be on its way.
    EXPECT_TRUE(PumpUntil([this] { return controller->Counters().acksReceived == 4; }));
    EXPECT_TRUE(controller->Counters().lastCompleteOk);
}

TEST_F(LinkWithController, DownloadCompleteSendsTheCountLeastSignificantByteFirst) {
    // The result of the command is left unchecked, since this test is about the bytes sent.
    Start("complete@*:status=0");
    link->FirmwareDownloadComplete(507895);
    ASSERT_FALSE(CommandFrames().empty());
    const Bytes frame = CommandFrames()[0];
    ASSERT_EQ(frame.size(), 8u);
    // 507895 is 0x0007BFF7, so the count travels as F7 BF 07 00 after the command byte 04. With
    // length, type and checksum that makes the 8 bytes checked above.
    EXPECT_EQ(Bytes(frame.begin() + 2, frame.begin() + 7), (Bytes{0x04, 0xF7, 0xBF, 0x07, 0x00}));
}

// One scripted fault and everything that must follow from it. The lines are compared as a complete
// list in order, so a new line raised anywhere in the command path shows up here.
struct FailCase {
    const char* name;
    const char* faults;
    std::function<bool(TComm&)> command;
    QStringList lines;
    bool result;
    // Data frames the controller hears for the one command: the first send plus any resends. A
    // command that never gets an acceptable reply stops at 3.
    std::size_t transmissions;
    // Cases settled by the first reply use AnsweringPeriod. Where at least one wait has to run
    // out, SilencePeriod serves a controller that never replies and RunOutPeriod the rest.
    std::chrono::milliseconds responsePeriod;
};

class CommandOutcomes : public LinkWithController,
                        public ::testing::WithParamInterface<FailCase> {};

// A command succeeds once it has both an acknowledgement and an answer that carries no error. If
// either is lacking when the period ends, the same frame goes out again.
TEST_P(CommandOutcomes, EndAsTheControllerAnswers) {
    const FailCase& c = GetParam();
    Start(c.faults, c.responsePeriod);
    EXPECT_EQ(c.command(*link), c.result);
    EXPECT_EQ(recorder->lines, c.lines);
    EXPECT_EQ(CommandFrames().size(), c.transmissions);
    // Every transmission is the same frame.
    for (const Bytes& f : CommandFrames())
        EXPECT_EQ(f, CommandFrames()[0]);
    // The count is back at 0 even after a command that used up its sends. Compare the test that
    // closes the port before a resend, where it stays at 1.
    EXPECT_EQ(link->TimeoutCount(), 0);
    EXPECT_FALSE(link->ResponseTimerRunning());
}

// These wrappers give each command fixed arguments and one common signature, so the tables below
// can hold them as std::function<bool(TComm&)>.
bool Prepare(TComm& l) {
    return l.PrepareDownload();
}
bool Erase(TComm& l) {
    return l.EraseFirmware();
}
// 251 bytes is the largest block: with length, type, command and checksum the frame reaches 255,
// the most a length byte can say. The failure line repeats this number as "Bytes: 251", so
// changing it means changing the tables.
bool Write(TComm& l) {
    return l.WriteFirmware(251, Bytes(251, 0x10));
}
// Zero is the smallest count accepted; a negative one throws before anything is sent.
bool Complete(TComm& l) {
    return l.FirmwareDownloadComplete(0);
}

// A fault marked @* strikes every send of its command, and one without it strikes the first:
// "prepare:silent" succeeds on send 2, while "prepare@*:silent" fails after send 3. In
// ErrorEveryTime each of the three sends is refused with status 3, which gives three error lines,
// then the time-out line, then the command's own failure line. An unknown response code or a
// one-byte body still counts as an answer, so those commands succeed without a resend despite the
// complaint.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandOutcomes,
    ::testing::Values(
        FailCase{"SilencePrepare",
                 "prepare@*:silent",
                 Prepare,
                 {"Timeout waiting for response", "Prepare to Download Failed: - "},
                 false,
                 3,
                 LinkWithController::SilencePeriod},
        FailCase{"SilenceErase",
                 "erase@*:silent",
                 Erase,
                 {"Timeout waiting for response", "Firmware Erase failed: "},
                 false,
                 3,
                 LinkWithController::SilencePeriod},
        FailCase{"SilenceWrite",
                 "write@*:silent",
                 Write,
                 {"Timeout waiting for response", "Flash Write failed [] -   Bytes: 251"},
                 false,
                 3,
                 LinkWithController::SilencePeriod},
        FailCase{"SilenceComplete",
                 "complete@*:silent",
                 Complete,
                 {"Timeout waiting for response", "Firmware Download Complete Failed: - "},
                 false,
                 3,
                 LinkWithController::SilencePeriod},
        FailCase{"SilentOnceThenAnswered",
                 "prepare:silent",
                 Prepare,
                 {"Prepare to Download Complete"},
                 true,
                 2,
                 LinkWithController::RunOutPeriod},
        FailCase{"ErrorThenSuccessOnResend",
                 "erase:status=4",
                 Erase,
                 {"Ulvo Error: Onboard Flash Erase Failed", "Firmware Erase Complete"},
                 true,
                 2,
                 LinkWithController::RunOutPeriod},
        FailCase{"ErrorEveryTime",
                 "write@*:status=3",
                 Write,
                 {"Ulvo Error: Invalid Address", "Ulvo Error: Invalid Address",
                  "Ulvo Error: Invalid Address", "Timeout waiting for response",
                  "Flash Write failed [] -   Bytes: 251"},
                 false,
                 3,
                 LinkWithController::RunOutPeriod},
        FailCase{"UnknownStatus",
                 "prepare@*:status=18",
                 Prepare,
                 {"Unknown Ulvo Op Status: 18", "Unknown Ulvo Op Status: 18",
                  "Unknown Ulvo Op Status: 18", "Timeout waiting for response",
                  "Prepare to Download Failed: - "},
                 false,
                 3,
                 LinkWithController::RunOutPeriod},
        FailCase{"UnknownResponseCodeCountsAsAnswer",
                 "prepare:code=7",
                 Prepare,
                 {"Unknown Response from Ulvo: 7", "Prepare to Download Complete"},
                 true,
                 1,
                 LinkWithController::AnsweringPeriod},
        FailCase{"OneByteBodyCountsAsAnswer",
                 "prepare:short",
                 Prepare,
                 {"Invalid Message Length (1)from Ulvo", "Prepare to Download Complete"},
                 true,
                 1,
                 LinkWithController::AnsweringPeriod},
        FailCase{"AnswerWithoutAckIsResent",
                 "erase:noack",
                 Erase,
                 {"Firmware Erase Complete"},
                 true,
                 2,
                 LinkWithController::RunOutPeriod},
        FailCase{"AckWithoutAnswerIsResent",
                 "erase:noanswer",
                 Erase,
                 {"Firmware Erase Complete"},
                 true,
                 2,
                 LinkWithController::RunOutPeriod},
        FailCase{"BadChecksumIsResent",
                 "erase:badsum",
                 Erase,
                 {"Receive Buffer Checksum Error", "Firmware Erase Complete"},
                 true,
                 2,
                 LinkWithController::RunOutPeriod},
        FailCase{"ErrorAnswerRepeatedIsNotReportedTwice",
                 "erase:status=4,repeat",
                 Erase,
                 {"Ulvo Error: Onboard Flash Erase Failed", "Firmware Erase Complete"},
                 true,
                 2,
                 LinkWithController::RunOutPeriod}),
    [](const auto& info) { return info.param.name; });

// Why a command failed, kept beside its lines: the controller's own refusal where it gave one,
// even though the command then ran out of resends; silence only where nothing came; the port
// where it went away.
struct CauseCase {
    const char* name;
    const char* faults;
    std::function<bool(TComm&)> command;
    LinkCause cause;
    // Filled when the controller's own status is the cause, and empty for every other cause, a
    // time-out included.
    std::optional<int> status;
    // The link's line that says it; for a lost port, a part of it (it names the device).
    const char* line;
    // False makes the test search for line inside the reported text instead of requiring equality.
    bool wholeLine;
    std::chrono::milliseconds responsePeriod;
};

class FailureCauses : public LinkWithController, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(FailureCauses, AreKeptAsTheLinkSawThem) {
    const CauseCase& c = GetParam();
    Start(c.faults, c.responsePeriod);
    const bool result = c.command(*link);
    // The return value and the recorded cause must agree: a command returns true exactly when no
    // cause is left behind.
    EXPECT_EQ(result, c.cause == LinkCause::None);
    const LinkFailure& failure = link->LastFailure();
    // The recorded lines are printed on a mismatch, since they show which replies the link saw on
    // the way to the wrong cause.
    EXPECT_EQ(failure.cause, c.cause) << recorder->lines.join(" | ").toStdString();
    EXPECT_EQ(failure.status, c.status);
    if (c.wholeLine) {
        EXPECT_EQ(failure.line, c.line);
    } else {
        EXPECT_NE(failure.line.find(c.line), std::string::npos) << failure.line;
    }
    // The line is one the link reported, word for word.
    if (c.cause != LinkCause::None) {
        // A success leaves an empty line that was never raised, so this check applies to failures
        // alone.
        EXPECT_TRUE(recorder->lines.contains(QString::fromStdString(failure.line)))
            << recorder->lines.join(" | ").toStdString();
    }
}

// A semicolon separates faults: in "erase:status=4;erase@*:noack" the first send is refused and
// the later ones are answered without an acknowledgement. Unknown or short answers pass when
// acknowledged, but without the acknowledgement the command fails and the cause is BadAnswer
// rather than Timeout. A good status that is never acknowledged gives Timeout, because the answer
// itself held nothing to blame.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureCauses,
    ::testing::Values(
        CauseCase{"Succeeded", "", Erase, LinkCause::None, std::nullopt, "", true,
                  LinkWithController::AnsweringPeriod},
        CauseCase{"ErrorThenSuccessOnResend", "erase:status=4", Erase, LinkCause::None,
                  std::nullopt, "", true, LinkWithController::RunOutPeriod},
        CauseCase{"Silence", "prepare@*:silent", Prepare, LinkCause::Timeout, std::nullopt,
                  "Timeout waiting for response", true, LinkWithController::SilencePeriod},
        CauseCase{"ErrorEveryTime", "write@*:status=3", Write, LinkCause::ControllerStatus, 3,
                  "Ulvo Error: Invalid Address", true, LinkWithController::RunOutPeriod},
        CauseCase{"UnknownStatus", "complete@*:status=18", Complete, LinkCause::ControllerStatus,
                  18, "Unknown Ulvo Op Status: 18", true, LinkWithController::RunOutPeriod},
        // The resend's good status takes back the first answer's refusal; what is missing then
        // is the acknowledgement.
        CauseCase{"ErrorThenGoodAnswerWithoutAck", "erase:status=4;erase@*:noack", Erase,
                  LinkCause::Timeout, std::nullopt, "Timeout waiting for response", true,
                  LinkWithController::RunOutPeriod},
        CauseCase{"UnknownResponseNeverAcknowledged", "erase@*:code=7,noack", Erase,
                  LinkCause::BadAnswer, std::nullopt, "Unknown Response from Ulvo: 7", true,
                  LinkWithController::RunOutPeriod},
        CauseCase{"ShortAnswerNeverAcknowledged", "prepare@*:short,noack", Prepare,
                  LinkCause::BadAnswer, std::nullopt, "Invalid Message Length (1)from Ulvo", true,
                  LinkWithController::RunOutPeriod},
        CauseCase{"GoodStatusNeverAcknowledged", "erase@*:noack", Erase, LinkCause::Timeout,
                  std::nullopt, "Timeout waiting for response", true,
                  LinkWithController::RunOutPeriod},
        CauseCase{"ControllerVanished", "write:vanish", Write, LinkCause::LineLost, std::nullopt,
                  "was lost", false, LinkWithController::RunOutPeriod}),
    [](const auto& info) { return info.param.name; });

TEST_F(LinkWithController, AClosedPortIsItsOwnCauseAndTheNextCommandStartsOver) {
    Start();
    link->ClosePort();
    EXPECT_FALSE(link->PrepareDownload());
    EXPECT_EQ(link->LastFailure().cause, LinkCause::PortNotOpen);
    EXPECT_EQ(link->LastFailure().line, "Comm Port is not open.");
    // Reopening alone is not what this test relies on to clear the failure; the record is read
    // again after the next command has run.
    link->OpenPort();
    EXPECT_TRUE(link->PrepareDownload());
    EXPECT_EQ(link->LastFailure().cause, LinkCause::None);
    // Success must empty the text along with the cause, or a caller could show the old message
    // beside a command that worked.
    EXPECT_EQ(link->LastFailure().line, "");
}

struct ClosedPortCase {
    const char* name;
    std::function<bool(TComm&)> command;
    // The command's own line, which follows "Comm Port is not open.". For Prepare and Write it
    // differs from the one raised when the resends run out, so the texts here cannot be copied
    // from the table above.
    QString line;
};

class ClosedPortAtTheFirstSend : public LinkWithController,
                                 public ::testing::WithParamInterface<ClosedPortCase> {};

TEST_P(ClosedPortAtTheFirstSend, FailsWithTheCommandsLineAndSendsNothing) {
    const ClosedPortCase& c = GetParam();
    Start();
    link->ClosePort();
    EXPECT_FALSE(c.command(*link));
    // There is no time-out line, because the command gives up at once when its first send fails
    // instead of waiting for a reply.
    EXPECT_EQ(recorder->lines, (QStringList{"Comm Port is not open.", c.line}));
    EXPECT_TRUE(CommandFrames().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedPortAtTheFirstSend,
    ::testing::Values(
        ClosedPortCase{"Prepare", Prepare, "Bootloader Prepare to Download Failed: - "},
        ClosedPortCase{"Erase", Erase, "Firmware Erase failed: "},
        ClosedPortCase{"Write", Write, "Flash Write failed: "},
        ClosedPortCase{"Complete", Complete, "Firmware Download Complete Failed: - "}),
    [](const auto& info) { return info.param.name; });

TEST_F(LinkWithController, ClosedPortAtTheResendGivesUpAndKeepsTheCount) {
    // Silence keeps the command waiting, which leaves time for the port to close between the first
    // send and the resend.
    Start("prepare@*:silent", SilencePeriod);
    // A timer due before the deadline's: Qt delivers it first, however late the loop runs.
    QTimer::singleShot(SilencePeriod / 2, Qt::PreciseTimer, link.get(),
                       [this] { link->ClosePort(); });
    EXPECT_FALSE(link->PrepareDownload());
    // The resend fails on the closed port, so the command ends there with a retry line and never
    // gets as far as "Timeout waiting for response".
    EXPECT_EQ(recorder->lines,
              (QStringList{"Comm Port is not open.", "Retry of previous command failed",
                           "Prepare to Download Failed: - "}));
    // The one wait that ran out stays counted, as this way out does not reset the counter.
    EXPECT_EQ(link->TimeoutCount(), 1);
}

TEST_F(LinkWithController, BadArgumentsFailBeforeAnythingIsSent) {
    Start();
    // Four separate limits are tried: a count of zero, a count beyond the bytes supplied, a count
    // above 251 even though the buffer holds enough, and a negative block count.
    EXPECT_THROW(link->WriteFirmware(0, Bytes(10)), platform::RunTimeError);
    EXPECT_THROW(link->WriteFirmware(10, Bytes(5)), platform::RunTimeError);
    EXPECT_THROW(link->WriteFirmware(252, Bytes(300)), platform::RunTimeError);
    EXPECT_THROW(link->FirmwareDownloadComplete(-1), platform::RunTimeError);
    // Bad arguments are reported by the exception alone; no line is raised for them.
    EXPECT_TRUE(recorder->lines.isEmpty());
    // A command sent afterwards is the first thing the controller hears: anything the bad calls
    // had sent would have reached it before.
    ASSERT_TRUE(link->PrepareDownload());
    const std::vector<Bytes> frames = CommandFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), (Bytes{0x04, 0xA0, 0x01, 0xA5}));
    EXPECT_EQ(frames.size(), 1u);
}

TEST_F(LinkWithController, PrepareRestartsTheSequenceForTheNextFrame) {
    Start();
    // Without this frame the prepare would carry 0 itself, and a restart before it could not be
    // told from one after it.
    link->BuildFrame(1, {}, true); // sequence 0 used up by some earlier frame
    ASSERT_TRUE(link->PrepareDownload());
    ASSERT_TRUE(link->EraseFirmware());
    const std::vector<Bytes> frames = CommandFrames();
    ASSERT_EQ(frames.size(), 2u);
    // The prepare still uses the number that was next, 1. Only the frame after it starts again at
    // 0, where plain counting would have given A2.
    EXPECT_EQ(frames[0][1], 0xA1);
    EXPECT_EQ(frames[1][1], 0xA0);
}

} // namespace
