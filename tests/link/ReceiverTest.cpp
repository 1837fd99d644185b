// The link's wire format and byte receiver, against a pseudo-terminal played by the test.
#include "tests/link/LinkFixture.h"

#include "platform/error/RunTimeError.h"

namespace {

// An answer body is the code 0x06 followed by a status byte; 0x00 is the status that raises no
// line and sets no controller error.
const Bytes StatusOk = {0x06, 0x00};

// A built frame is length, type, command, data and a checksum that is the low byte of the sum of
// everything before it: 0x04 + 0xA0 + 0x01 = 0xA5. The length counts the whole frame, itself
// included. The low half of the type byte carries the sequence number, which moves on by one with
// each frame built.
TEST_F(LinkOnPty, BuildsFramesAndWrapsTheSequence) {
    recorder->lines.clear();
    EXPECT_EQ(link->BuildFrame(1, {}, true), (Bytes{0x04, 0xA0, 0x01, 0xA5}));
    EXPECT_EQ(link->TxSequence(), 1);
    // Fourteen frames take the sequence from 1 to 15, the last value four bits can hold. The next
    // frame therefore goes out as 0xAF, and the one after it is back at 0xA0.
    for (int i = 1; i < 15; ++i)
        link->BuildFrame(2, {0x00}, false);
    ASSERT_EQ(link->TxSequence(), 15);
    EXPECT_EQ(link->BuildFrame(2, {0x00}, false)[1], 0xAF);
    EXPECT_EQ(link->BuildFrame(2, {0x00}, false), (Bytes{0x05, 0xA0, 0x02, 0x00, 0xA7}));
    // 252 data bytes do not fit the length byte; the sequence is not used up.
    EXPECT_THROW(link->BuildFrame(3, Bytes(252, 1), false), platform::RunTimeError);
    EXPECT_EQ(link->TxSequence(), 1);
    // Four bytes surround the data, so 251 data bytes give a length of 255, the most that one byte
    // can state.
    EXPECT_EQ(link->BuildFrame(3, Bytes(251, 1), false).size(), 255u);
}

// The same frame is fed twice, before and after a send, so the send is the one thing that can
// explain the different outcome. Unheard bytes must also go unacknowledged, hence the check that
// nothing was written.
TEST_F(LinkOnPty, BytesBeforeTheFirstSendAreDropped) {
    recorder->lines.clear();
    Feed(WireFrame(0xA1, {0x06, 0x03}));
    EXPECT_TRUE(recorder->lines.isEmpty());
    EXPECT_FALSE(link->AnswerSeen());
    EXPECT_TRUE(Sent().empty());
    ASSERT_TRUE(link->SendFrame());
    Feed(WireFrame(0xA1, {0x06, 0x03}));
    EXPECT_EQ(recorder->lines, QStringList{"Ulvo Error: Invalid Address"});
    // An acknowledgement is three bytes: length, 0x60 plus the sequence being acknowledged, and
    // checksum. Sequence 1 gives 0x61, and 0x03 + 0x61 = 0x64.
    EXPECT_EQ(Sent(), (Bytes{0x03, 0x61, 0x64}));
}

struct StreamCase {
    const char* name;
    std::vector<Bytes> reads; // each written as one piece, the link taking it in between
    // The exact lines raised, in order; an empty list demands silence.
    QStringList lines;
    // Everything the link writes during the case, so an empty value means the frame must not be
    // acknowledged.
    Bytes acks;
    bool ackSeen;
    bool answerSeen;
    // True for an error status or an unknown one, but not for a body that is too short or has an
    // unknown response code, although those raise a line too.
    bool controllerError;
};

// LinkOnPty is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ReceiverStreams : public LinkOnPty, public ::testing::WithParamInterface<StreamCase> {};

Bytes Frame65() {
    Bytes body{0x06, 0x00};
    body.resize(62, 0x11); // 62 body bytes + 3 = 65
    return WireFrame(0xA2, body);
}

// One byte over the largest frame the receiver handles. Its checksum is valid, so length alone is
// what makes the receiver ignore it.
Bytes Frame66() {
    Bytes body{0x06, 0x00};
    body.resize(63, 0x11);
    return WireFrame(0xA2, body);
}

TEST_P(ReceiverStreams, HandlesTheStreamAsTheReceiverStatesSay) {
    const StreamCase& c = GetParam();
    // Without a send first, the receiver would drop every byte of the case. No frame has been
    // built, so this puts nothing on the line that could mix with the acknowledgements checked
    // below.
    ASSERT_TRUE(link->SendFrame());
    recorder->lines.clear();
    for (const Bytes& piece : c.reads)
        Feed(piece);
    EXPECT_EQ(recorder->lines, c.lines);
    EXPECT_EQ(Sent(), c.acks);
    EXPECT_EQ(link->AckSeen(), c.ackSeen);
    EXPECT_EQ(link->AnswerSeen(), c.answerSeen);
    EXPECT_EQ(link->ControllerError(), c.controllerError);
}

// Acknowledgements look the same in both directions: this one is fed in as the controller's and
// also expected as the link's own reply to GoodAnswer.
const Bytes Ack0{0x03, 0x60, 0x63};
// Built from StatusOk during static initialization, so StatusOk has to stay defined above it in
// this file.
const Bytes GoodAnswer = WireFrame(0xA0, StatusOk); // 05 A0 06 00 AB

// Bad lengths are not skipped over: the receiver stays stuck and takes the good answer behind them
// as more of the same. With length 1, each of the six bytes after it (0x11 and the five of
// GoodAnswer) raises one overflow line, while a length above 65 swallows everything silently.
// After a checksum error, by contrast, the next byte starts a new frame. Types 0xA0 to 0xAF are
// answers and 0xB0 to 0xBF repeats.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiverStreams,
    ::testing::Values(
        StreamCase{"ErrorStatus",
                   {{0x05, 0xA1, 0x06, 0x03, 0xAF}},
                   {"Ulvo Error: Invalid Address"},
                   {0x03, 0x61, 0x64},
                   false,
                   true,
                   true},
        StreamCase{"ChecksumError",
                   {{0x05, 0xA1, 0x06, 0x03, 0xB0}},
                   {"Receive Buffer Checksum Error"},
                   {},
                   false,
                   false,
                   false},
        StreamCase{"LengthZeroOverflows",
                   {{0x00, 0x11, 0x22}},
                   {"Receive buffer overflow", "Receive buffer overflow"},
                   {},
                   false,
                   false,
                   false},
        StreamCase{"LengthOneOverflowsUntilTheNextSend",
                   {{0x01, 0x11}, GoodAnswer},
                   QStringList(6, "Receive buffer overflow"),
                   {},
                   false,
                   false,
                   false},
        StreamCase{
            "LengthAbove65Sticks", {Bytes(70, 0x46), GoodAnswer}, {}, {}, false, false, false},
        // The byte after a good two-byte frame starts the next frame.
        StreamCase{"TwoByteFrameIsDroppedSilently",
                   {{0x02, 0x02}, GoodAnswer},
                   {},
                   Ack0,
                   false,
                   true,
                   false},
        StreamCase{"TwoByteFrameWithABadChecksum",
                   {{0x02, 0x02, 0x02, 0x07}, GoodAnswer},
                   {"Receive Buffer Checksum Error"},
                   Ack0,
                   false,
                   true,
                   false},
        StreamCase{"Frame65IsHandled", {Frame65()}, {}, {0x03, 0x62, 0x65}, false, true, false},
        StreamCase{
            "Frame66IsNotAndNothingAfterIt", {Frame66(), GoodAnswer}, {}, {}, false, false, false},
        StreamCase{"TwoFramesInOneRead", {Joined({Ack0, GoodAnswer})}, {}, Ack0, true, true, false},
        StreamCase{"OneFrameOverTwoReads",
                   {{0x05, 0xA0, 0x06}, {0x00, 0xAB}},
                   {},
                   Ack0,
                   false,
                   true,
                   false},
        StreamCase{"LongAckCounts", {WireFrame(0x65, {0x01, 0x02})}, {}, {}, true, false, false},
        StreamCase{"OtherTypeIgnored", {WireFrame(0x70, {})}, {}, {}, false, false, false},
        StreamCase{"RepeatOfSequenceZeroIsADuplicateAtFirst",
                   {WireFrame(0xB0, {0x06, 0x03})},
                   {},
                   Ack0,
                   false,
                   true,
                   false},
        StreamCase{"RepeatWithNewSequenceIsInterpreted",
                   {WireFrame(0xB2, {0x06, 0x03})},
                   {"Ulvo Error: Invalid Address"},
                   {0x03, 0x62, 0x65},
                   false,
                   true,
                   true},
        StreamCase{"OneByteBody",
                   {WireFrame(0xA0, {0x07})},
                   {"Invalid Message Length (1)from Ulvo"},
                   Ack0,
                   false,
                   true,
                   false},
        StreamCase{"UnknownResponse",
                   {WireFrame(0xA0, {0x07, 0x01})},
                   {"Unknown Response from Ulvo: 7"},
                   Ack0,
                   false,
                   true,
                   false},
        StreamCase{"UnknownStatus",
                   {WireFrame(0xA0, {0x06, 18})},
                   {"Unknown Ulvo Op Status: 18"},
                   Ack0,
                   false,
                   true,
                   true}),
    [](const auto& info) { return info.param.name; });

// Had the three bytes been kept, 0x00 and 0xAB would have completed a good answer to the earlier
// transmission, and it would have counted for the resend.
TEST_F(LinkOnPty, ASendDropsAPartlyReceivedFrame) {
    ASSERT_TRUE(link->SendFrame());
    Feed({0x05, 0xA0, 0x06});
    ASSERT_TRUE(link->SendFrame());
    recorder->lines.clear();
    // The rest of the old frame now starts a new one: a length byte of 0.
    Feed({0x00, 0xAB});
    EXPECT_EQ(recorder->lines, QStringList{"Receive buffer overflow"});
    EXPECT_FALSE(link->AnswerSeen());
}

// A repeat is a duplicate when its sequence equals that of the last plain answer. Interpreting a
// repeat does not update that number, so it stays 1 and the second 0xB4 is again new: both are
// reported.
TEST_F(LinkOnPty, RepeatWithNewSequenceLeavesTheLastSequence) {
    ASSERT_TRUE(link->SendFrame());
    Feed(WireFrame(0xA1, StatusOk));
    ASSERT_EQ(link->LastRxSequence(), 1);
    recorder->lines.clear();
    Feed(WireFrame(0xB4, {0x06, 0x02}));
    Feed(WireFrame(0xB4, {0x06, 0x02}));
    EXPECT_EQ(link->LastRxSequence(), 1);
    EXPECT_EQ(recorder->lines, QStringList(2, "Ulvo Error: Invalid Block Number"));
}

// The controller repeats its last answer when our acknowledgement got lost. After a resend, a
// duplicate of an error answer must not let the command pass: it carries that answer's status.
struct RepeatCase {
    const char* name;
    std::uint8_t status;
    bool error;
};

class DuplicateRepeat : public LinkOnPty, public ::testing::WithParamInterface<RepeatCase> {};

// The remembered status counts, not the one in the repeated frame: in
// RepeatOfSequenceZeroIsADuplicateAtFirst a repeat carrying 0x03 with no answer before it sets no
// error.
TEST_P(DuplicateRepeat, CarriesTheStatusOfTheAnswerItRepeats) {
    const RepeatCase& c = GetParam();
    ASSERT_TRUE(link->SendFrame());
    // The plain answer makes 5 the last received sequence, which is what turns the 0xB5 below into
    // a duplicate.
    Feed(Joined({Ack0, WireFrame(0xA5, {0x06, c.status})}));
    // The resend clears every flag.
    ASSERT_TRUE(link->SendFrame());
    recorder->lines.clear();
    Feed(Joined({Ack0, WireFrame(0xB5, {0x06, c.status})}));
    // A duplicate is not reported again.
    EXPECT_TRUE(recorder->lines.isEmpty());
    EXPECT_TRUE(link->AckSeen());
    EXPECT_TRUE(link->AnswerSeen());
    EXPECT_EQ(link->ControllerError(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, DuplicateRepeat,
                         ::testing::Values(RepeatCase{"OfAnError", 0x03, true},
                                           RepeatCase{"OfASuccess", 0x00, false}),
                         [](const auto& info) { return info.param.name; });

namespace {
// Qt takes a plain function pointer as message handler, which cannot capture anything, so the
// count and the previous handler live at namespace scope.
int swallowedWarnings = 0;
QtMessageHandler previousHandler = nullptr;
void CountSwallowed(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && context.category && QByteArray(context.category) == "ulvo.serial" &&
        text.contains("swallowed") && text.contains("not open")) {
        ++swallowedWarnings;
    }
    // Every message is passed on, counted or not, so the log output stays as it was.
    previousHandler(type, context, text);
}
} // namespace

// The receiver swallows every failure, even that of writing the acknowledgement, but a broken
// port must still show in the log.
TEST_F(LinkOnPty, AFailedAcknowledgementIsSwallowedAndLogged) {
    ASSERT_TRUE(link->SendFrame());
    // Closing after the send leaves the receiver listening but makes the write of the
    // acknowledgement fail.
    link->ClosePort();
    recorder->lines.clear();
    swallowedWarnings = 0;
    previousHandler = qInstallMessageHandler(CountSwallowed);
    // The bytes go straight into the receiver because the closed port can no longer deliver them.
    // Only the last one completes the frame, so one acknowledgement is tried and one warning
    // expected.
    for (const std::uint8_t b : WireFrame(0xA1, StatusOk))
        link->ReceiveByte(b);
    // Restored before the checks, so that no later test runs with the counting handler.
    qInstallMessageHandler(previousHandler);
    EXPECT_EQ(swallowedWarnings, 1);
    EXPECT_TRUE(link->AnswerSeen());
    EXPECT_TRUE(recorder->lines.isEmpty());
}

// A refused send must not start the response timer, or a timeout would follow for a frame that
// never went out.
TEST_F(LinkOnPty, SendOnAClosedPortReportsAndTouchesNothing) {
    link->ClosePort();
    recorder->lines.clear();
    EXPECT_FALSE(link->SendFrame());
    EXPECT_EQ(recorder->lines, QStringList{"Comm Port is not open."});
    EXPECT_FALSE(link->ResponseTimerRunning());
}

// The fixture has already opened the port, which is the one line present at the start. Opening it
// again adds none; only an opening after a real close is announced anew.
TEST_F(LinkOnPty, OpenAndCloseAreIdempotent) {
    EXPECT_EQ(recorder->lines, QStringList{"Comm Port 1 opened"});
    link->OpenPort();
    EXPECT_EQ(recorder->lines.size(), 1);
    link->ClosePort();
    link->ClosePort();
    EXPECT_FALSE(link->PortOpen());
    link->OpenPort();
    EXPECT_EQ(recorder->lines.last(), "Comm Port 1 opened");
}

// Uses no fixture, since LinkOnPty hands over a link that is already open on port 1.
TEST(LinkConstruction, NewLinkIsClosedAndItsFirstLineReachesNobody) {
    TempDataHome home;
    TComm link;
    EXPECT_FALSE(link.PortOpen());
    EXPECT_EQ(link.BaudRate(), 0);
    EXPECT_EQ(link.Port(), 0);
    EXPECT_FALSE(link.ResponseTimerRunning());
    // The construction line is raised before anyone can listen; it must not be held back for a
    // listener that connects afterwards either. Whatever was posted during construction has
    // been delivered after a round trip, so the first line heard is the next one raised.
    LineRecorder recorder(link);
    ASSERT_TRUE(PumpRoundTrip());
    // Sending on a closed port is a simple way to raise one known line; the exact comparison then
    // shows that nothing from construction came before it.
    EXPECT_FALSE(link.SendFrame());
    EXPECT_EQ(recorder.lines, QStringList{"Comm Port is not open."});
}

} // namespace
