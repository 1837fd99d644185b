/*
 * Checks how ProbeComPort sorts what a COM number leads to into present, absent or access denied,
 * and that it names the device it looked at. Each row of the table carries a function that maps
 * COM1 using the fixture's terminals and folders and returns the expected device; the test body
 * then probes once and compares. Two further tests cover numbers below one and a terminal whose
 * settings must survive the probe.
 */
#include "platform/serial/PortProbe.h"
#include "platform/serial/ComPortMap.h"
#include "tests/platform/SerialTestHelpers.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/Unprivileged.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <termios.h>
#include <unistd.h>

using platform::PortProbe;
using platform::ProbeComPort;

namespace {

// Every kind of thing a COM name can lead to. Each row maps COM1 in a fresh data home.
class PortKinds : public ::testing::Test {
public:
    // Leaves the row's own mapping as the only one, so NoName really finds COM1 without a device.
    void SetUp() override { platform::ComPortMap::setAutoNumbering(false); }

    // Public because the rows' map functions are lambdas outside the class and reach these members
    // through a reference.
    TempDataHome home;
    PtyPair pty;
    LockedPty locked;
};

// The map function takes PortKinds rather than PortKind, since PortKind needs this type as its
// parameter and so can only be declared after it.
struct ProbeCase {
    const char* name;
    // Maps COM<n>, returns the device expected.
    std::function<std::string(PortKinds& f, int n)> map;
    PortProbe state;
    // Root opens any file whatever its mode: the row runs with that privilege lowered.
    bool asUser;
};

// Maps COM<n> to `device` and gives the device back, as the row expects it.
std::string MapTo(int n, const std::string& device) {
    MapComName(n, device);
    return device;
}

class PortKind : public PortKinds, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(PortKind, IsReported) {
    const ProbeCase& k = GetParam();
    // Mapping comes before the privileges are lowered, so creating the files does not depend on
    // them.
    const std::string device = k.map(*this, 1);
    // Declared outside the if so that the lowered privileges last through the probe below.
    std::optional<Unprivileged> user;
    if (k.asUser) {
        user.emplace();
        if (!user->Lowered()) {
            GTEST_SKIP() << user->Failure();
        }
    }
    const auto result = ProbeComPort(1);
    EXPECT_EQ(result.state, k.state);
    // The device is compared for absent and denied ports too: an unplugged COM1 still reports
    // /nonexistent/ttyUSB3, and only NoName expects an empty string.
    EXPECT_EQ(result.device, device);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortKind,
    ::testing::Values(ProbeCase{"NoName", [](PortKinds&, int) { return std::string(); },
                                PortProbe::Absent, false},
                      ProbeCase{"Unplugged",
                                [](PortKinds&, int n) { return MapTo(n, "/nonexistent/ttyUSB3"); },
                                PortProbe::Absent, false},
                      ProbeCase{"NoHardwareEio",
                                [](PortKinds& f, int n) { return MapTo(n, f.locked.DevicePath()); },
                                PortProbe::Absent, false},
                      ProbeCase{"PlainFile",
                                [](PortKinds& f, int n) {
                                    // Mode 0600 lets the owner open the file, so this row shows
                                    // that a path which opens is still absent when it is no
                                    // terminal.
                                    return MapTo(n, MakeFile(f.home.PortsDir(), "plain", 0600));
                                },
                                PortProbe::Absent, false},
                      ProbeCase{"SerialDevice",
                                [](PortKinds& f, int n) {
                                    f.pty.MapAs(n);
                                    return f.pty.DevicePath();
                                },
                                PortProbe::Present, false},
                      ProbeCase{"PermissionDenied",
                                [](PortKinds& f, int n) {
                                    // Also a plain file, but mode 0000 stops an ordinary user from
                                    // opening it, so the answer is access denied instead of
                                    // absent.
                                    return MapTo(n, MakeFile(f.home.PortsDir(), "locked", 0000));
                                },
                                PortProbe::AccessDenied, true}),
    [](const auto& info) { return info.param.name; });

} // namespace

TEST(PortProbeTest, NumbersBelowOneAreNoPorts) {
    TempDataHome home;
    // Zero and a negative number are answered as absent, like a number without a device.
    EXPECT_EQ(ProbeComPort(0).state, PortProbe::Absent);
    EXPECT_EQ(ProbeComPort(-3).state, PortProbe::Absent);
}

TEST(PortProbeTest, ChangesNoLineSetting) {
    TempDataHome home;
    PtyPair pty;
    pty.MapAs(2);
    const int fd = ::open(pty.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios before{};
    tcgetattr(fd, &before);
    // A speed other than the usual default of a new terminal, so a probe that reset the line would
    // show up in the comparison.
    cfsetspeed(&before, B4800);
    tcsetattr(fd, TCSANOW, &before);
    // The values in force after the change are the reference, since tcsetattr may succeed without
    // applying every requested setting.
    tcgetattr(fd, &before);

    EXPECT_EQ(ProbeComPort(2).state, PortProbe::Present);

    termios after{};
    tcgetattr(fd, &after);
    ::close(fd);
    EXPECT_EQ(cfgetospeed(&after), B4800);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}
