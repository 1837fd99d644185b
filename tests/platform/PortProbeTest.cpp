#include "platform/serial/PortProbe.h"
#include "platform/serial/ComPortMap.h"
#include "tests/platform/SerialTestHelpers.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDataHome.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <termios.h>
#include <unistd.h>

using platform::PortProbe;
using platform::ProbeComPort;

TEST(PortProbeTest, ReportsEachKindOfPort) {
    platform::ComPortMap::setAutoNumbering(false);
    TempDataHome home;
    PtyPair pty;
    LockedPty locked;
    const std::string dir = home.PortsDir();
    struct Case {
        const char* name;
        std::function<std::string(int)> map; // maps COM<n>, returns the device expected
        PortProbe state;
        bool needsNonRoot;
    };
    const Case cases[] = {
        {"no name", [](int) { return std::string(); }, PortProbe::Absent, false},
        {"unplugged",
         [](int n) {
             MapComName(n, "/nonexistent/ttyUSB3");
             return std::string("/nonexistent/ttyUSB3");
         },
         PortProbe::Absent, false},
        {"no hardware (EIO)",
         [&](int n) {
             MapComName(n, locked.DevicePath());
             return locked.DevicePath();
         },
         PortProbe::Absent, false},
        {"plain file",
         [&](int n) {
             const auto f = MakeFile(dir, "plain", 0600);
             MapComName(n, f);
             return f;
         },
         PortProbe::Absent, false},
        {"serial device",
         [&](int n) {
             pty.MapAs(n);
             return pty.DevicePath();
         },
         PortProbe::Present, false},
        {"permission denied",
         [&](int n) {
             const auto f = MakeFile(dir, "locked", 0000);
             MapComName(n, f);
             return f;
         },
         PortProbe::AccessDenied, true},
    };
    int port = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ++port;
        if (SkipRowAsRoot(k.name, k.needsNonRoot)) {
            continue;
        }
        const std::string device = k.map(port);
        const auto result = ProbeComPort(port);
        EXPECT_EQ(result.state, k.state);
        EXPECT_EQ(result.device, device);
    }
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
    cfsetspeed(&before, B4800);
    tcsetattr(fd, TCSANOW, &before);
    tcgetattr(fd, &before);

    EXPECT_EQ(ProbeComPort(2).state, PortProbe::Present);

    termios after{};
    tcgetattr(fd, &after);
    ::close(fd);
    EXPECT_EQ(cfgetospeed(&after), B4800);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}
