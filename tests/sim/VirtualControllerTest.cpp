#include "sim/VirtualController.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/RawTerminal.h"
#include "tests/support/WireFrame.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Only ever waited out when a test fails.
constexpr std::chrono::milliseconds ReplyTimeout = HangCeiling;

sim::ControllerOptions Unpaced() {
    sim::ControllerOptions o;
    o.baud = 0;
    o.eraseTime = 0ms;
    o.blockWriteTime = 0ms;
    return o;
}

Bytes Write(std::uint8_t seq, std::uint32_t address, const Bytes& image) {
    const Bytes codeAndAddress{
        3, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
        static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24)};
    return WireFrame(0xA0 | seq, Joined({codeAndAddress, image}));
}

Bytes Complete(std::uint8_t seq, std::uint32_t count) {
    return WireFrame(0xA0 | seq,
                     {4, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                      static_cast<std::uint8_t>(count >> 16),
                      static_cast<std::uint8_t>(count >> 24)});
}

// The controller's acknowledgement of `seq` followed by its operation-status answer.
Bytes AckAndStatus(std::uint8_t seq, std::uint8_t answerSeq, std::uint8_t status) {
    return Joined({WireFrame(0x60 | seq, {}), WireFrame(0xA0 | answerSeq, {6, status})});
}

struct Fixture {
    explicit Fixture(sim::ControllerOptions options = Unpaced())
        : controller(std::move(options)), program(controller.DevicePath()) {}

    // Sends a frame and returns the reply of `expected` bytes (or what came in time).
    Bytes Exchange(const Bytes& frame, std::size_t expected = 8) {
        program.Write(frame);
        return program.Read(ReplyTimeout, expected);
    }

    sim::VirtualController controller;
    RawTerminal program;
};

} // namespace

TEST(VirtualController, DownloadHappyPathIsAckedAndAnsweredByteForByte) {
    Fixture f;
    EXPECT_EQ(f.Exchange({0x04, 0xA0, 0x01, 0xA5}),
              (Bytes{0x03, 0x60, 0x63, 0x05, 0xA0, 0x06, 0x00, 0xAB}));
    f.program.Write({0x03, 0x60, 0x63});

    // The program closes and reopens the port between commands; the line must stay up.
    f.program.Close();
    f.program.Open(f.controller.DevicePath());

    EXPECT_EQ(f.Exchange({0x05, 0xA0, 0x02, 0x00, 0xA7}),
              (Bytes{0x03, 0x60, 0x63, 0x05, 0xA1, 0x06, 0x00, 0xAC}));
    f.program.Write(WireFrame(0x61, {}));
    EXPECT_EQ(f.Exchange(Write(1, 8, {0x11, 0x22, 0x33})), AckAndStatus(1, 2, 0));
    f.program.Write(WireFrame(0x62, {}));
    EXPECT_EQ(f.Exchange(Write(2, 0x7FFFE, {0x44})), AckAndStatus(2, 3, 0));
    f.program.Write(WireFrame(0x63, {}));
    EXPECT_EQ(f.Exchange(Complete(3, 4)), AckAndStatus(3, 4, 0));
    f.program.Write(WireFrame(0x64, {}));
    ASSERT_TRUE(PumpUntil([&] { return f.controller.Counters().acksReceived == 5; }))
        << "the last acknowledgement did not arrive";

    Bytes expected(0x80000, 0xFF);
    expected[8] = 0x11;
    expected[9] = 0x22;
    expected[10] = 0x33;
    expected[0x7FFFE] = 0x44;
    EXPECT_TRUE(f.controller.Flash() == expected);
    const auto c = f.controller.Counters();
    EXPECT_EQ(c.framesReceived, 5u);
    EXPECT_EQ(c.acksSent, 5u);
    EXPECT_EQ(c.answersSent, 5u);
    EXPECT_EQ(c.acksReceived, 5u);
    EXPECT_EQ(c.bytesWritten, 4u);
    EXPECT_EQ(c.completes, 1u);
    EXPECT_TRUE(c.lastCompleteOk);
    EXPECT_EQ(f.controller.ReceivedFrames().size(), 10u);
    EXPECT_EQ(f.controller.ReceivedBytes().front(), 0x04);
}

TEST(VirtualController, FrameWithBadChecksumIsDroppedWithoutAck) {
    Fixture f;
    f.program.Write({0x04, 0xA0, 0x01, 0xA6});
    // The receiver is ready for the next frame at once, and the reply to that frame is the
    // first thing on the line: no acknowledgement of the bad one came before it.
    EXPECT_EQ(f.Exchange({0x04, 0xA0, 0x01, 0xA5}), AckAndStatus(0, 0, 0));
    EXPECT_EQ(f.controller.Counters().badChecksums, 1u);
    EXPECT_EQ(f.controller.Counters().framesReceived, 1u);
}

TEST(VirtualController, AnswerSequenceAdvancesAndWraps) {
    Fixture f;
    for (unsigned i = 0; i < 18; ++i) {
        const auto seq = static_cast<std::uint8_t>(i % 16);
        ASSERT_EQ(f.Exchange(Write(seq, 0x100 + i, {static_cast<std::uint8_t>(i)})),
                  AckAndStatus(seq, seq, 0))
            << "write " << i;
    }
}

TEST(VirtualController, ResentWriteIsAnsweredAgainButCountedOnce) {
    Fixture f;
    const Bytes block = Write(5, 0x10000, Bytes(247, 0x5A));
    EXPECT_EQ(f.Exchange(block), AckAndStatus(5, 0, 0));
    EXPECT_EQ(f.Exchange(block), AckAndStatus(5, 1, 0));
    EXPECT_EQ(f.Exchange(Complete(6, 247)), AckAndStatus(6, 2, 0));
    EXPECT_EQ(f.controller.Counters().resends, 1u);
    EXPECT_EQ(f.controller.Counters().bytesWritten, 247u);
}

struct AddressCase {
    std::uint32_t address;
    std::size_t count;
    std::uint8_t status;
};

class WriteAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(WriteAddress, IsCheckedAgainstFlashAndGap) {
    const auto& p = GetParam();
    Fixture f;
    EXPECT_EQ(f.Exchange(Write(0, p.address, Bytes(p.count, 0x00))), AckAndStatus(0, 0, p.status));
    const auto flash = f.controller.Flash();
    const auto programmed = std::count(flash.begin(), flash.end(), 0x00);
    EXPECT_EQ(programmed, p.status == 0 ? static_cast<long>(p.count) : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteAddress,
                         testing::Values(AddressCase{0x8, 247, 0}, AddressCase{0xBF09, 247, 0},
                                         AddressCase{0xBF0A, 247, 16}, AddressCase{0xC000, 1, 3},
                                         AddressCase{0xFFFF, 1, 3}, AddressCase{0x10000, 1, 0},
                                         AddressCase{0x7FFFF, 1, 0}, AddressCase{0x7FFFF, 2, 16},
                                         AddressCase{0x80000, 1, 3},
                                         AddressCase{0xFFFFFFFF, 1, 3}));

struct CountCase {
    std::uint32_t told;
    std::uint8_t status;
};

class DownloadCompleteCount : public testing::TestWithParam<CountCase> {};

TEST_P(DownloadCompleteCount, ComparesToldCountWithBytesReceived) {
    Fixture f;
    f.Exchange({0x05, 0xA0, 0x02, 0x00, 0xA7}); // erase starts the count afresh
    f.Exchange(Write(1, 8, Bytes(247, 1)));
    f.Exchange(Write(2, 255, Bytes(10, 2)));
    EXPECT_EQ(f.Exchange(Complete(3, GetParam().told)), AckAndStatus(3, 3, GetParam().status));
    EXPECT_EQ(f.controller.Counters().lastCompleteOk, GetParam().status == 0);
    EXPECT_EQ(f.controller.Counters().lastCompleteReceived, 257u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadCompleteCount,
                         testing::Values(CountCase{257, 0}, CountCase{256, 10}, CountCase{261, 10},
                                         CountCase{0x01000101, 10}));

TEST(VirtualController, UnknownCommandAndMalformedDataGetErrorStatus) {
    Fixture f;
    EXPECT_EQ(f.Exchange(WireFrame(0xA0, {9})), AckAndStatus(0, 0, 14));
    EXPECT_EQ(f.Exchange(WireFrame(0xA1, {2, 1})), AckAndStatus(1, 1, 13));
    EXPECT_EQ(f.Exchange(WireFrame(0xA2, {3, 8, 0})), AckAndStatus(2, 2, 13));
    EXPECT_EQ(f.Exchange(WireFrame(0xA3, {4, 0, 0})), AckAndStatus(3, 3, 13));
}

TEST(VirtualController, PacedExchangeTakesAtLeastTheLineTime) {
    auto options = Unpaced();
    options.baud = 19200;
    Fixture f(options);
    const Bytes block = Write(0, 8, Bytes(247, 0x33)); // 255 bytes
    const auto start = std::chrono::steady_clock::now();
    const Bytes reply = f.Exchange(block);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply, AckAndStatus(0, 0, 0));
    // 255 bytes in, 8 bytes out, 10 bits each at 19200 baud.
    const auto lineTime = std::chrono::microseconds((255 + 8) * 10 * 1'000'000LL / 19200);
    EXPECT_GE(elapsed, lineTime);
}

TEST(VirtualController, EraseIsAnsweredAfterItsEraseTime) {
    auto options = Unpaced();
    options.eraseTime = 300ms;
    Fixture f(options);
    // Counted from before the command left: the controller cannot have had it any earlier.
    const auto sent = std::chrono::steady_clock::now();
    f.program.Write({0x05, 0xA0, 0x02, 0x00, 0xA7});
    EXPECT_EQ(f.program.Read(ReplyTimeout, 3), (Bytes{0x03, 0x60, 0x63}));
    EXPECT_EQ(f.program.Read(ReplyTimeout, 5), WireFrame(0xA0, {6, 0}));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, options.eraseTime);
}

// The controller takes one frame at a time: a frame sent while it erases waits until the erase
// has been answered. So the replies to two transmissions come as two whole pairs, never as two
// acknowledgements and then two answers.
TEST(VirtualController, AFrameThatComesWhileItWorksWaitsForTheAnswer) {
    auto options = Unpaced();
    options.eraseTime = 300ms;
    Fixture f(options);
    const Bytes erase{0x05, 0xA0, 0x02, 0x00, 0xA7};
    f.program.Write(erase);
    EXPECT_EQ(f.program.Read(ReplyTimeout, 3), (Bytes{0x03, 0x60, 0x63}));
    f.program.Write(erase);
    EXPECT_EQ(f.program.Read(ReplyTimeout, 13),
              Joined({WireFrame(0xA0, {6, 0}), AckAndStatus(0, 1, 0)}));
    EXPECT_EQ(f.controller.Counters().resends, 1u);
}

TEST(VirtualController, InjectedBytesReachTheProgram) {
    Fixture f;
    f.controller.Inject({0x02, 0x02, 0x42});
    EXPECT_EQ(f.program.Read(ReplyTimeout, 3), (Bytes{0x02, 0x02, 0x42}));
}

TEST(VirtualController, VanishHangsUpTheLineAndRemovesTheComName) {
    auto options = Unpaced();
    options.comName = "COM7";
    Fixture f(options);
    const std::string link = f.controller.ComPath();
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    f.controller.Vanish();
    ASSERT_TRUE(f.controller.WaitFinished(ReplyTimeout));
    bool hungUp = false;
    f.program.Read(ReplyTimeout, 1, &hungUp);
    EXPECT_TRUE(hungUp);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(f.controller.Counters().vanished);
}

TEST(VirtualController, StopsAfterCompleteWhenAsked) {
    auto options = Unpaced();
    options.stopAfterComplete = true;
    Fixture f(options);
    EXPECT_EQ(f.Exchange(Complete(0, 0)), AckAndStatus(0, 0, 0));
    f.program.Write(WireFrame(0x60, {}));
    EXPECT_TRUE(f.controller.WaitFinished(ReplyTimeout));
}

// The COM name: made, replaced when stale, refused over a live device unless forced, removed.
TEST(ComName, IsMappedReplacedOrRefusedAndRemovedOnStop) {
    const std::string dir = sim::ComNameLink::PortsDir();
    ASSERT_NE(dir.find(std::getenv("XDG_DATA_HOME")), std::string::npos) << "not a test folder";
    std::filesystem::create_directories(dir);
    const std::string com4 = dir + "/COM4";
    const std::string otherDevice = std::string(std::getenv("XDG_DATA_HOME")) + "/other-device";
    std::ofstream(otherDevice) << "x";

    auto options = Unpaced();
    options.comName = "COM4";

    // Stale link to a device that has gone: replaced, and removed again on stop.
    std::filesystem::remove(com4);
    std::filesystem::create_symlink(dir + "/gone", com4);
    {
        sim::VirtualController c(options);
        EXPECT_EQ(std::filesystem::read_symlink(com4), c.DevicePath());
        RawTerminal program(com4); // the program opens the COM name
        program.Write({0x04, 0xA0, 0x01, 0xA5});
        EXPECT_EQ(program.Read(ReplyTimeout, 8), AckAndStatus(0, 0, 0));
        c.Stop();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(com4)));
    }

    // A link to a device that exists is somebody's port: refused, then taken with force.
    std::filesystem::create_symlink(otherDevice, com4);
    try {
        sim::VirtualController c(options);
        ADD_FAILURE() << "a live COM name was taken over";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("--force"), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::filesystem::read_symlink(com4), otherDevice);
    options.force = true;
    {
        sim::VirtualController c(options);
        EXPECT_EQ(std::filesystem::read_symlink(com4), c.DevicePath());
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(com4)));

    options.comName = "COM17";
    EXPECT_THROW(sim::VirtualController c(options), std::runtime_error);
}

// Line noise must not wedge the controller until the link's next resend happens to line up:
// a length byte below 3 is skipped, and a half frame is dropped after a pause.
TEST(VirtualController, ReceiverResynchronisesAfterNoise) {
    Fixture f;
    EXPECT_EQ(f.Exchange({0x00, 0x01, 0x02, 0x04, 0xA0, 0x01, 0xA5}), AckAndStatus(0, 0, 0));
    EXPECT_EQ(f.controller.Counters().framingErrors, 3u);

    f.program.Write({0x40, 0xA1, 0x03}); // a frame cut short
    // The controller drops it on its own once its next byte is FrameGap late.
    ASSERT_TRUE(PumpUntil([&] { return f.controller.Counters().framingErrors == 4; }))
        << "the half frame was never dropped";
    // The reply to the next frame is the first thing on the line: nothing answered the half one.
    EXPECT_EQ(f.Exchange({0x05, 0xA1, 0x02, 0x00, 0xA8}), AckAndStatus(1, 1, 0));
    EXPECT_EQ(f.controller.Counters().framingErrors, 4u);
}
