#include "sim/Fault.h"
#include "sim/VirtualController.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/RawTerminal.h"
#include "tests/support/WireFrame.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The first byte counts the whole frame, the last is the sum of those before it: 0x04 + 0xA0 +
// 0x01 = 0xA5. In the acknowledgement, 0x03 + 0x60 = 0x63.
const Bytes Prepare{0x04, 0xA0, 0x01, 0xA5};
const Bytes Ack0{0x03, 0x60, 0x63};

// The low half of typeSeq is the sequence number and the high half the kind of frame: 0xA1 is an
// answer with number 1, 0xB0 a repeat of number 0. WireFrame adds the length and the sum.
Bytes Answer(std::uint8_t typeSeq, const Bytes& body) {
    return WireFrame(typeSeq, body);
}

// Frames written out byte by byte in the table are the ones WireFrame would not build. The good
// sum of 05 A0 06 00 is AB, so BadChecksum ends in AC. In the length rows the sum fits the false
// length, as in 0x42 + 0xA0 + 0x06 = 0xE8, so the length is the one thing wrong.
struct FaultCase {
    const char* name;
    const char* text;
    Bytes first;   // reply to the first transmission of a prepare
    Bytes resend;  // reply to the same frame sent again
    bool vanishes; // the line is hung up after the first transmission
};

// gtest prints a failing row through this, as its fault text.
std::ostream& operator<<(std::ostream& os, const FaultCase& c) {
    return os << c.text;
}

// The answer to the resend carries the next sequence number when the first one was answered.
const FaultCase FaultCases[] = {
    {"Silent", "prepare:silent", {}, Joined({Ack0, Answer(0xA0, {6, 0})}), false},
    {"SilentTwice", "prepare:silent=2", {}, {}, false},
    {"OtherCommandUnaffected", "erase:silent", Joined({Ack0, Answer(0xA0, {6, 0})}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"SecondPrepareOnly", "prepare#2:silent", Joined({Ack0, Answer(0xA0, {6, 0})}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"Status", "prepare:status=7", Joined({Ack0, Answer(0xA0, {6, 7})}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"StatusEveryTime", "prepare@*:status=3", Joined({Ack0, Answer(0xA0, {6, 3})}),
     Joined({Ack0, Answer(0xA1, {6, 3})}), false},
    {"Repeat", "prepare:repeat", Joined({Ack0, Answer(0xA0, {6, 0}), Answer(0xB0, {6, 0})}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"BadChecksum", "prepare:badsum", Joined({Ack0, {0x05, 0xA0, 0x06, 0x00, 0xAC}}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"DroppedBytes", "prepare:drop=2", Joined({Ack0, {0x05, 0xA0, 0x06}}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"LengthZero", "prepare:len=0", Joined({Ack0, {0x00, 0xA0, 0x06, 0x00, 0xA6}}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"LengthOne", "prepare:len=1", Joined({Ack0, {0x01, 0xA0, 0x06, 0x00, 0xA7}}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"LengthAbove65", "prepare:len=66", Joined({Ack0, {0x42, 0xA0, 0x06, 0x00, 0xE8}}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"AnswerWithoutAck", "prepare:noack", Answer(0xA0, {6, 0}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"AckWithoutAnswer", "prepare:noanswer", Ack0, Joined({Ack0, Answer(0xA0, {6, 0})}), false},
    {"UnknownResponseCode", "prepare:code=7", Joined({Ack0, Answer(0xA0, {7, 0})}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"OneByteBody", "prepare:short", Joined({Ack0, Answer(0xA0, {6})}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    // Two faults of one action on the same transmission: the later one's value counts.
    {"LaterStatusCounts", "prepare:status=3,status=7", Joined({Ack0, Answer(0xA0, {6, 7})}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"TwoActions", "prepare:repeat,noack", Joined({Answer(0xA0, {6, 0}), Answer(0xB0, {6, 0})}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"Vanish", "prepare:vanish", {}, {}, true},
    // Late, but whole; the resend is not hit (@1), so its answer comes at once.
    {"Delay", "prepare:delay=50", Joined({Ack0, Answer(0xA0, {6, 0})}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
    {"Hold", "prepare:hold=50", Joined({Ack0, Answer(0xA0, {6, 0})}),
     Joined({Ack0, Answer(0xA1, {6, 0})}), false},
};

class FaultInjection : public testing::TestWithParam<FaultCase> {};

// Only ever waited out when a test fails.
constexpr std::chrono::milliseconds ReplyTimeout = HangCeiling;

// A command the controller does not know, which no fault touches: its acknowledgement comes
// once everything the controller had to send before it has been sent.
const Bytes Probe = WireFrame(0xA5, {9});
const Bytes ProbeAck = WireFrame(0x65, {});

// Sends the probe and reads until its acknowledgement and answer (5 bytes) are in; gives what
// came before the acknowledgement.
Bytes ReadUpToTheProbe(const RawTerminal& program) {
    program.Write(Probe);
    Bytes got;
    for (;;) {
        // The whole buffer is searched again after each read, because the acknowledgement may
        // arrive split over two reads.
        const auto at = std::search(got.begin(), got.end(), ProbeAck.begin(), ProbeAck.end());
        // Waits for 3 + 5 = 8 bytes from the match on, so that the probe's own answer is also
        // taken off the line before returning.
        if (at != got.end() && got.end() - at >= static_cast<std::ptrdiff_t>(ProbeAck.size() + 5)) {
            return Bytes(got.begin(), at);
        }
        const Bytes more = program.Read(ReplyTimeout, 1);
        if (more.empty()) {
            // ASSERT cannot be used in a function that returns a value. Returning the bytes so far
            // lets the caller's comparison show them.
            ADD_FAILURE() << "the probe was not answered";
            return got;
        }
        got.insert(got.end(), more.begin(), more.end());
    }
}

} // namespace

TEST_P(FaultInjection, ShapesTheRepliesOnTheWire) {
    const auto& p = GetParam();
    sim::ControllerOptions options;
    options.baud = 0;
    options.faults = sim::Fault::Parse(p.text);
    sim::VirtualController controller(options);
    // Declared after the controller, which supplies the path, and therefore closed before the
    // controller is destroyed.
    RawTerminal program(controller.DevicePath());

    program.Write(Prepare);
    bool hungUp = false;
    if (p.vanishes) {
        // Asks for more bytes than can come, so that the read goes on until the hang-up and not
        // just to an expected count.
        EXPECT_EQ(program.Read(ReplyTimeout, SIZE_MAX, &hungUp), p.first);
        EXPECT_TRUE(hungUp);
        EXPECT_TRUE(controller.WaitFinished(ReplyTimeout));
        return;
    }
    // Reads no more than the expected bytes. A surplus stays on the line and spoils the comparison
    // for the resend.
    EXPECT_EQ(program.Read(ReplyTimeout, p.first.size(), &hungUp), p.first);
    EXPECT_FALSE(hungUp);
    // Anything more for the first transmission would come before the reply to the resend, and
    // anything more for the resend before the probe's acknowledgement.
    program.Write(Prepare);
    const Bytes resend = program.Read(ReplyTimeout, p.resend.size());
    // A resend reply that is too long, or one where silence is expected, is picked up by
    // ReadUpToTheProbe and makes the joined bytes differ.
    EXPECT_EQ(Joined({resend, ReadUpToTheProbe(program)}), p.resend);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultInjection, testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FaultSpec, ParsesIntoTheStructAndBack) {
    const std::pair<const char*, const char*> cases[] = {
        {"write#200:status=7", "write#200@1:status=7"},
        {"prepare:silent=2", "prepare@2:silent"},
        {"erase@*:status=4", "erase@*:status=4"},
        {"any@3:noack", "any@3:noack"},
        {"9:len=66", "9@1:len=66"},
        {"complete#1:drop", "complete#1@1:drop=1"},
        {"write#500:vanish", "write#500@1:vanish"},
        {"erase:delay=6000", "erase@1:delay=6000"},
        {"prepare@*:hold=600000", "prepare@*:hold=600000"},
    };
    for (const auto& [text, canonical] : cases) {
        const auto faults = sim::Fault::Parse(text);
        ASSERT_EQ(faults.size(), 1u) << text;
        EXPECT_EQ(faults[0].ToString(), canonical);
        EXPECT_EQ(sim::Fault::Parse(faults[0].ToString())[0].ToString(), canonical);
    }
    const auto two = sim::Fault::Parse("write#3:repeat,code=7");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].action, sim::Fault::Action::ResponseCode);
    EXPECT_EQ(two[1].value, 7);
    EXPECT_EQ(two[1].occurrence, 3);
}

TEST(FaultSpec, RejectsBadTextNamingTheProblem) {
    const std::pair<const char*, const char*> cases[] = {
        {"write", "no ':'"},
        {"flash:silent", "the command"},
        {"write:explode", "unknown action \"explode\""},
        {"write:status", "needs a value"},
        {"prepare:vanish=2", "action \"vanish\" takes no value"},
        {"write:repeat=1", "action \"repeat\" takes no value"},
        {"write:status=300", "from 0 to 255"},
        {"write#0:silent", "#n"},
        {"write:silent=0", "the count"},
        {"write@x:silent", "@k"},
        {"erase:delay", "needs a value"},
        {"erase:delay=0", "the milliseconds must be a number from 1 to 600000"},
        {"erase:hold=600001", "the milliseconds must be a number from 1 to 600000"},
    };
    for (const auto& [text, part] : cases) {
        try {
            sim::Fault::Parse(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}
