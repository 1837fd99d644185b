#include "platform/serial/CommControl.h"
#include "platform/error/RunTimeError.h"
#include "platform/serial/ComPortMap.h"
#include "platform/serial/ResolvedPort.h"
#include "platform/serial/SerialErrors.h"
#include "platform/toolkit/EventPump.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/SerialTestHelpers.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/Unprivileged.h"

#include <QSignalSpy>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using platform::CommControl;
using platform::RunTimeError;
namespace errors = platform::serial_errors;
using namespace std::chrono_literals;

namespace {

std::vector<std::uint8_t> Bytes(std::uint8_t first, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    std::iota(out.begin(), out.end(), first);
    return out;
}

class CommControlTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ComPortMap::setAutoNumbering(false); }

    // Opens COM3 on the pseudo-terminal as the link does.
    void OpenAsLink(CommControl& c) {
        pty.MapAs(3);
        c.setSettings("19200,N,8,1");
        c.setCommPort(3);
        c.setInputMode(1);
        c.setRThreshold(1);
        c.setSThreshold(1);
        c.setInputLen(0);
        c.setPortOpen(true);
    }

    TempDataHome home;
    PtyPair pty;
};

// The bytes waiting at the device end of the line, unread by anyone: a view of its own, opened
// before the port so that the port's exclusive hold does not keep it out. The tests wait on
// it to know that bytes written at the far end have landed.
class DeviceQueue {
public:
    explicit DeviceQueue(const PtyPair& pty)
        : fd_(::open(pty.DevicePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0) << pty.DevicePath();
    }
    ~DeviceQueue() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    DeviceQueue(const DeviceQueue&) = delete;
    DeviceQueue& operator=(const DeviceQueue&) = delete;

    std::size_t Waiting() const {
        int count = 0;
        return fd_ >= 0 && ::ioctl(fd_, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count)
                                                               : 0;
    }
    // Waits, without running the event loop (nobody may read them meanwhile), until at least
    // `count` bytes wait at the device. False only when they never landed.
    bool WaitUntilWaiting(std::size_t count) const {
        // The kernel wakes the poll when bytes land. The far end writes each batch at once, so
        // a pass that finds only part of it polls again while the rest is already under way.
        const auto ceiling = std::chrono::steady_clock::now() + HangCeiling;
        while (Waiting() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                ceiling - std::chrono::steady_clock::now());
            pollfd arrival{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&arrival, 1, static_cast<int>(left.count())) == 0) {
                return Waiting() >= count;
            }
        }
        return true;
    }

private:
    int fd_;
};

// Runs `n` round trips through the event loop: a notification that repeats on every pass (an
// endless stream) shows in a count taken afterwards.
bool PumpRoundTrips(int n) {
    for (int i = 0; i < n; ++i) {
        if (!PumpRoundTrip()) {
            return false;
        }
    }
    return true;
}

// The link's receive handler: pump first, then look at the event and take every byte. It takes
// the control's notifications from the moment it exists.
struct LinkLikeReceiver {
    explicit LinkLikeReceiver(CommControl& control) : c(control) {
        QObject::connect(&c, &CommControl::OnComm, [this] { (*this)(); });
    }
    LinkLikeReceiver(const LinkLikeReceiver&) = delete;
    LinkLikeReceiver& operator=(const LinkLikeReceiver&) = delete;
    CommControl& c;
    std::vector<std::uint8_t> received;
    std::vector<int> eventsSeen;
    std::vector<std::size_t> readSizes;
    std::function<void()> beforePump;

    void operator()() {
        if (beforePump) {
            auto once = std::move(beforePump);
            beforePump = nullptr;
            once();
        }
        platform::DoEvents();
        eventsSeen.push_back(c.CommEvent());
        if (c.CommEvent() != CommControl::EventReceive) {
            return;
        }
        const auto bytes = c.Input();
        readSizes.push_back(bytes.size());
        received.insert(received.end(), bytes.begin(), bytes.end());
    }
};

} // namespace

TEST_F(CommControlTest, OpensWithSettingsAndSendsWithoutWaitingForTheEventLoop) {
    CommControl c;
    EXPECT_FALSE(c.PortOpen());
    OpenAsLink(c);
    ASSERT_TRUE(c.PortOpen());
    EXPECT_EQ(c.DevicePath(), pty.DevicePath());

    const termios tio = pty.DeviceSettings();
    EXPECT_EQ(cfgetospeed(&tio), B19200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(tio.c_cflag & PARENB);
    EXPECT_FALSE(tio.c_cflag & CSTOPB);

    const auto frame = Bytes(0xF0, 12);
    c.setOutput(frame);
    // No event loop runs here: the bytes must already be on their way.
    EXPECT_EQ(pty.Read(5000, frame.size()), frame);
}

TEST_F(CommControlTest, OpeningAnOpenPortAndClosingAClosedPortChangeNothing) {
    CommControl c;
    c.setPortOpen(false);
    EXPECT_FALSE(c.PortOpen());
    OpenAsLink(c);
    c.setPortOpen(true);
    EXPECT_TRUE(c.PortOpen());
    c.setOutput({0x55});
    EXPECT_EQ(pty.Read(5000, 1), std::vector<std::uint8_t>{0x55});
    c.setPortOpen(false);
    c.setPortOpen(false);
    EXPECT_FALSE(c.PortOpen());
    EXPECT_EQ(c.DevicePath(), "");
}

TEST_F(CommControlTest, SwitchingAnOpenPortToAnotherNumberIsRefused) {
    CommControl c;
    OpenAsLink(c);
    try {
        c.setCommPort(4);
        FAIL() << "switching an open port was accepted";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.Number(), errors::PortAlreadyOpen);
        EXPECT_EQ(e.Source(), "COM3");
    }
    EXPECT_EQ(c.CommPort(), 3);
    c.setCommPort(3); // the same number is no switch
    c.setPortOpen(false);
    c.setCommPort(4);
    EXPECT_EQ(c.CommPort(), 4);
}

// A port chosen as it was looked up opens what the look-up found, at every opening, though its
// COM name leads elsewhere by then; choosing the number again looks the name up again.
TEST_F(CommControlTest, APortAsItWasLookedUpOpensWhatTheLookUpFound) {
    PtyPair other;
    pty.MapAs(3);
    const platform::ResolvedPort looked = platform::ResolvedPort::Of(3);
    other.MapAs(3);
    CommControl c;
    c.setSettings("19200,N,8,1");
    c.setResolved(looked);
    EXPECT_EQ(c.CommPort(), 3);
    for (int opening = 0; opening < 2; ++opening) {
        c.setPortOpen(true);
        EXPECT_EQ(c.DevicePath(), pty.DevicePath()) << "opening " << opening;
        c.setPortOpen(false);
    }
    c.setCommPort(3);
    c.setPortOpen(true);
    EXPECT_EQ(c.DevicePath(), other.DevicePath());
}

TEST_F(CommControlTest, SendingOnAClosedPortFailsAndReadingGivesNothing) {
    CommControl c;
    c.setCommPort(3);
    try {
        c.setOutput({1, 2});
        FAIL() << "sending on a closed port was accepted";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.Number(), errors::PortNotOpen);
        EXPECT_EQ(e.Source(), "COM3");
        EXPECT_NE(e.Description().find("COM3 is not open"), std::string::npos);
    }
    EXPECT_TRUE(c.Input().empty());
}

TEST_F(CommControlTest, ReceivedBytesArriveThroughOnCommInOrder) {
    CommControl c;
    LinkLikeReceiver rx(c);
    OpenAsLink(c);

    const auto all = Bytes(0, 200);
    for (std::size_t at = 0; at < all.size(); at += 25) {
        pty.Write({all.begin() + at, all.begin() + at + 25});
    }
    ASSERT_TRUE(PumpUntil([&] { return rx.received.size() >= all.size(); }));
    EXPECT_EQ(rx.received, all);
    EXPECT_NE(std::find(rx.eventsSeen.begin(), rx.eventsSeen.end(), CommControl::EventReceive),
              rx.eventsSeen.end());
    EXPECT_EQ(c.CommEvent(), 0) << "outside a notification no event is being delivered";
}

TEST_F(CommControlTest, BytesThatArriveWhileTheHandlerPumpsAreReadByThatHandler) {
    CommControl c;
    LinkLikeReceiver rx(c);
    const DeviceQueue device(pty);
    OpenAsLink(c);

    const auto first = Bytes(1, 8);
    const auto second = Bytes(100, 8);
    // The second batch is written from inside the handler and has landed when it pumps; Qt
    // buffers it without announcing it, so only a read that takes everything finds it.
    rx.beforePump = [&] {
        pty.Write(second);
        EXPECT_TRUE(device.WaitUntilWaiting(second.size())) << "the second batch never landed";
    };
    pty.Write(first);
    ASSERT_TRUE(PumpUntil([&] { return rx.received.size() >= 16; }));
    auto expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(rx.received, expected);
    ASSERT_FALSE(rx.readSizes.empty());
    EXPECT_EQ(rx.readSizes.front(), 16u);
}

TEST_F(CommControlTest, InputAlsoTakesBytesTheEventLoopHasNotSeenYet) {
    CommControl c;
    const DeviceQueue device(pty);
    std::vector<std::size_t> readSizes;
    std::vector<std::uint8_t> received;
    QObject::connect(&c, &CommControl::OnComm, [&] {
        if (c.CommEvent() != CommControl::EventReceive) {
            return;
        }
        if (readSizes.empty()) {
            // These reach the device while no event loop runs, so Qt has not fetched them.
            pty.Write(Bytes(100, 6));
            EXPECT_TRUE(device.WaitUntilWaiting(6)) << "the later bytes never landed";
        }
        const auto bytes = c.Input();
        readSizes.push_back(bytes.size());
        received.insert(received.end(), bytes.begin(), bytes.end());
    });
    OpenAsLink(c);
    pty.Write(Bytes(1, 6));
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= 12; }));
    auto expected = Bytes(1, 6);
    const auto later = Bytes(100, 6);
    expected.insert(expected.end(), later.begin(), later.end());
    EXPECT_EQ(received, expected);
    EXPECT_EQ(readSizes.front(), 12u);
}

TEST_F(CommControlTest, BytesThatArriveAfterTheHandlerReadAreAnnouncedAgain) {
    CommControl c;
    const DeviceQueue device(pty);
    std::vector<std::uint8_t> received;
    bool first = true;
    // Reads first and pumps afterwards: what arrives during that pump is never announced by
    // Qt, and must not wait for more bytes to come.
    QObject::connect(&c, &CommControl::OnComm, [&] {
        if (c.CommEvent() != CommControl::EventReceive) {
            return;
        }
        const auto bytes = c.Input();
        received.insert(received.end(), bytes.begin(), bytes.end());
        if (first) {
            first = false;
            pty.Write(Bytes(50, 5));
            EXPECT_TRUE(device.WaitUntilWaiting(5)) << "the later bytes never landed";
            // The pump in which Qt fetches them from the device.
            EXPECT_TRUE(PumpUntil([&] { return device.Waiting() == 0; }))
                << "Qt never fetched the later bytes";
        }
    });
    OpenAsLink(c);
    pty.Write(Bytes(10, 5));
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= 10; }))
        << "bytes that arrived during the handler's pump stayed unread";
    auto expected = Bytes(10, 5);
    const auto later = Bytes(50, 5);
    expected.insert(expected.end(), later.begin(), later.end());
    EXPECT_EQ(received, expected);
}

TEST_F(CommControlTest, ANestedSendNotificationLeavesTheOuterHandlerSeeingReceive) {
    CommControl c;
    LinkLikeReceiver rx(c);
    // The link acknowledges from inside its receive handler; the send notification for that
    // acknowledgement is delivered in the handler's own pump.
    rx.beforePump = [&] {
        c.setOutput({0x06});
        EXPECT_TRUE(PumpUntil([&] {
            return std::find(rx.eventsSeen.begin(), rx.eventsSeen.end(), CommControl::EventSend) !=
                   rx.eventsSeen.end();
        })) << "no send notification was delivered";
    };
    OpenAsLink(c);
    pty.Write(Bytes(1, 4));
    ASSERT_TRUE(PumpUntil([&] { return rx.received.size() >= 4; }));
    EXPECT_EQ(rx.received, Bytes(1, 4));
    EXPECT_NE(std::find(rx.eventsSeen.begin(), rx.eventsSeen.end(), CommControl::EventSend),
              rx.eventsSeen.end())
        << "no send notification was delivered";
    EXPECT_EQ(rx.eventsSeen.front(), CommControl::EventSend)
        << "the send notification was not nested";
    EXPECT_EQ(pty.Read(5000, 1), std::vector<std::uint8_t>{0x06});
}

TEST_F(CommControlTest, NoReceiveNotificationWithoutThreshold) {
    CommControl c;
    const DeviceQueue device(pty);
    int notifications = 0;
    QObject::connect(&c, &CommControl::OnComm, [&] { ++notifications; });
    OpenAsLink(c);
    c.setRThreshold(0);
    c.setSThreshold(0);
    pty.Write(Bytes(0, 3));
    // Once Qt has fetched the bytes it has told the control of them, and a notification
    // queued from there has come after a round trip.
    ASSERT_TRUE(device.WaitUntilWaiting(3));
    ASSERT_TRUE(PumpUntil([&] { return device.Waiting() == 0; })) << "Qt never fetched the bytes";
    ASSERT_TRUE(PumpRoundTrip());
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(c.Input(), Bytes(0, 3));
}

TEST_F(CommControlTest, AHandlerThatLeavesBytesAloneIsNotCalledEndlessly) {
    CommControl c;
    int notifications = 0;
    QObject::connect(&c, &CommControl::OnComm, [&] { ++notifications; });
    OpenAsLink(c);
    pty.Write(Bytes(0, 3));
    ASSERT_TRUE(PumpUntil([&] { return notifications >= 1; }));
    // An endless loop would deliver another notification on every pass.
    ASSERT_TRUE(PumpRoundTrips(20));
    EXPECT_LE(notifications, 3);
}

// Closing, by the property or by releasing the control, sends what is still queued first.
class CloseFlushTest : public CommControlTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseFlushTest, QueuedBytesAreSentBeforeThePortCloses) {
    const bool byDestruction = GetParam();
    auto c = std::make_unique<CommControl>();
    OpenAsLink(*c);
    // More than a pseudo-terminal's buffer holds, so part of it is still queued in Qt.
    const std::size_t total = 256 * 1024;
    std::vector<std::uint8_t> data(total);
    for (std::size_t i = 0; i < total; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    std::vector<std::uint8_t> arrived;
    std::thread reader([&] { arrived = pty.Read(20000, total); });
    c->setOutput(data);
    if (byDestruction) {
        c.reset();
    } else {
        c->setPortOpen(false);
        EXPECT_FALSE(c->PortOpen());
    }
    reader.join();
    EXPECT_EQ(arrived.size(), total);
    EXPECT_TRUE(arrived == data);
}

INSTANTIATE_TEST_SUITE_P(CloseAndRelease, CloseFlushTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Release" : "PortOpenFalse"; });

namespace {
std::atomic<int> serialWarnings{0};
QtMessageHandler previousHandler = nullptr;
void CountSerialWarnings(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type == QtWarningMsg && ctx.category && QByteArray(ctx.category) == "ulvo.serial") {
        ++serialWarnings;
    }
    if (previousHandler) {
        previousHandler(type, ctx, msg);
    }
}
} // namespace

TEST_F(CommControlTest, HangUpClosesThePortOnceWithoutAnEndlessErrorStream) {
    CommControl c;
    int notifications = 0;
    QObject::connect(&c, &CommControl::OnComm, [&] { ++notifications; });
    QSignalSpy lost(&c, &CommControl::PortLost);
    OpenAsLink(c);

    serialWarnings = 0;
    previousHandler = qInstallMessageHandler(CountSerialWarnings);
    pty.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return lost.count() > 0; }));
    // An endless error stream would add a warning on every pass.
    ASSERT_TRUE(PumpRoundTrips(20));
    qInstallMessageHandler(previousHandler);

    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(c.PortOpen());
    EXPECT_EQ(serialWarnings.load(), 1) << "the loss was reported more than once";
    EXPECT_NE(lost.at(0).at(0).toString().indexOf("COM3"), -1);
    EXPECT_TRUE(c.Input().empty());
    EXPECT_THROW(c.setOutput({1}), RunTimeError);
    c.setPortOpen(false); // the link's ClosePort after a loss is harmless
}

struct SettingsCase {
    const char* name;
    const char* text;
    bool valid;
};

class SettingsText : public CommControlTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsText, IsCheckedAndKeptOnlyWhenValid) {
    const SettingsCase& k = GetParam();
    CommControl c;
    c.setCommPort(7);
    if (k.valid) {
        c.setSettings(k.text);
        EXPECT_EQ(c.Settings(), k.text);
        return;
    }
    const std::string before = c.Settings();
    try {
        c.setSettings(k.text);
        ADD_FAILURE() << "accepted";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.Number(), errors::InvalidSettings);
        EXPECT_EQ(e.Source(), "COM7");
        EXPECT_NE(e.Description().find("19200,N,8,1"), std::string::npos)
            << "the message should show a valid example";
    }
    EXPECT_EQ(c.Settings(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsText,
    ::testing::Values(SettingsCase{"Line19200N81", "19200,N,8,1", true},
                      SettingsCase{"LowerCaseEvenParity", "9600,e,7,2", true},
                      SettingsCase{"OneAndAHalfStopBits", "115200,O,8,1.5", true},
                      SettingsCase{"MarkParityFiveBits", "300,M,5,1", true},
                      SettingsCase{"SpaceParitySixBits", "1200,S,6,1", true},
                      SettingsCase{"Empty", "", false}, SettingsCase{"SpeedOnly", "19200", false},
                      SettingsCase{"SpeedNotANumber", "fast,N,8,1", false},
                      SettingsCase{"SpeedZero", "0,N,8,1", false},
                      SettingsCase{"SpeedNegative", "-9600,N,8,1", false},
                      SettingsCase{"UnknownParity", "19200,X,8,1", false},
                      SettingsCase{"NineDataBits", "19200,N,9,1", false},
                      SettingsCase{"ThreeStopBits", "19200,N,8,3", false},
                      SettingsCase{"FiveItems", "19200,N,8,1,1", false}),
    [](const auto& info) { return info.param.name; });

// A node no one may open, as an ordinary user's own file is: in the user's group. Root's files
// are in group root, which the hint treats as a system node.
std::string MakeUsersFile(const std::string& dir, const std::string& name) {
    const std::string path = MakeFile(dir, name, 0000);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_gid == 0) {
        // nobody's group; 65534 where the machine has no entry for nobody.
        const passwd* nobody = ::getpwnam("nobody");
        const gid_t group = nobody != nullptr ? nobody->pw_gid : 65534;
        if (::chown(path.c_str(), static_cast<uid_t>(-1), group) != 0) {
            throw std::runtime_error("cannot give " + path + " a user's group");
        }
    }
    return path;
}

// The ways opening can fail, each with its number and the words that say what to do. Every row
// maps its own COM name in a fresh data home.
class OpenFailures : public CommControlTest {
public:
    static constexpr int Port = 11;
    std::string PortsDir() const { return home.PortsDir(); }

    LockedPty locked;
    // Another program already using a device.
    CommControl holder;
    PtyPair held;
};

struct OpenFailureCase {
    const char* name;
    std::function<void(OpenFailures& f, int port)> prepare;
    std::int32_t number;
    const char* says;
    // Root opens any file whatever its mode: the row opens with that privilege lowered.
    bool asUser;
};

class OpenFailure : public OpenFailures, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailure, SaysWhatFailedAndWhatToDo) {
    const OpenFailureCase& k = GetParam();
    k.prepare(*this, Port);
    CommControl c;
    c.setCommPort(static_cast<std::int16_t>(Port));
    c.setSettings("19200,N,8,1");
    std::optional<Unprivileged> user;
    if (k.asUser) {
        user.emplace();
        if (!user->Lowered()) {
            GTEST_SKIP() << user->Failure();
        }
    }
    try {
        c.setPortOpen(true);
        ADD_FAILURE() << "opened";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.Number(), k.number) << e.what();
        EXPECT_EQ(e.Source(), "COM" + std::to_string(Port));
        EXPECT_NE(e.Description().find(k.says), std::string::npos) << e.what();
        EXPECT_EQ(e.Description().find("permission denied") != std::string::npos,
                  k.number == errors::PermissionDenied)
            << e.what();
    }
    EXPECT_FALSE(c.PortOpen());
    // Only the row that needs a holder has one, and the failure leaves it alone.
    EXPECT_EQ(holder.PortOpen(), k.number == errors::PortInUse);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailure,
    ::testing::Values(
        OpenFailureCase{"NoName", [](OpenFailures&, int) {}, errors::NoSuchPort,
                        "does not exist: no device is mapped to it", false},
        OpenFailureCase{"Unplugged",
                        [](OpenFailures&, int n) { MapComName(n, "/nonexistent/ttyUSB9"); },
                        errors::DeviceNotPresent, "/nonexistent/ttyUSB9 is not there", false},
        OpenFailureCase{"NoHardware",
                        [](OpenFailures& f, int n) { MapComName(n, f.locked.DevicePath()); },
                        errors::DeviceNotPresent, "has no hardware behind it", false},
        OpenFailureCase{
            "PlainFile",
            [](OpenFailures& f, int n) { MapComName(n, MakeFile(f.PortsDir(), "plain", 0600)); },
            errors::NotSerialDevice, "which is not a serial device", false},
        // A node nobody's group may use is not meant for users: the hint says whom to ask.
        OpenFailureCase{
            "Permission",
            [](OpenFailures& f, int n) { MapComName(n, MakeUsersFile(f.PortsDir(), "locked")); },
            errors::PermissionDenied, ": permission denied: the device's group '", true},
        OpenFailureCase{"InUse",
                        [](OpenFailures& f, int n) {
                            f.held.MapAs(9);
                            f.holder.setCommPort(9);
                            f.holder.setPortOpen(true);
                            MapComName(n, f.held.DevicePath());
                        },
                        errors::PortInUse, "is in use by another program: close it and try again",
                        false}),
    [](const auto& info) { return info.param.name; });

TEST_F(CommControlTest, APortHeldByAnotherProcessNamesThatProcess) {
    pty.MapAs(3);
    const ChildHolder child(pty.DevicePath(), true);
    CommControl c;
    c.setCommPort(3);
    // Root opens a terminal another process holds exclusively; the user's own holder stays in
    // view, as an ordinary user's own processes are.
    const Unprivileged user;
    if (!user.Lowered()) {
        GTEST_SKIP() << user.Failure();
    }
    try {
        c.setPortOpen(true);
        FAIL() << "opened a device another process holds exclusively";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.Number(), errors::PortInUse);
        EXPECT_EQ(e.Description(), "COM3 (" + pty.DevicePath() + ") is in use by sleep (process " +
                                       std::to_string(child.Pid()) + "): close it and try again.");
    }
}
