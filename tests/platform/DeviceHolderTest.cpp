// Who holds a device open, found in /proc: a child process holding a pseudo-terminal.
#include "platform/serial/DeviceHolder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/SerialTestHelpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using platform::DeviceHolder;

TEST(DeviceHolder, IsTheChildProcessThatHoldsThePseudoTerminal) {
    PtyPair pty;
    // This process holds the device too (the pair keeps its end open); it is never named.
    EXPECT_FALSE(DeviceHolder::Of(pty.DevicePath()));

    const ChildHolder child(pty.DevicePath(), false);
    const auto holder = DeviceHolder::Of(pty.DevicePath());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, child.Pid());
    EXPECT_EQ(holder->program, "sleep");
}

TEST(DeviceHolder, IsFoundByTheDeviceWhateverPathItWasOpenedBy) {
    PtyPair pty;
    const std::string link =
        ::testing::TempDir() + "ulvo-holder-link-" + std::to_string(::getpid());
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(pty.DevicePath().c_str(), link.c_str()), 0);
    const ChildHolder child(pty.DevicePath(), false);
    const auto holder = DeviceHolder::Of(link);
    ::unlink(link.c_str());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, child.Pid());
}

TEST(DeviceHolder, NoneForAMissingDeviceOrAMissingProcFolder) {
    EXPECT_FALSE(DeviceHolder::Of("/nonexistent/ttyUSB0"));
    PtyPair pty;
    const ChildHolder child(pty.DevicePath(), false);
    EXPECT_FALSE(DeviceHolder::Of(pty.DevicePath(), "/nonexistent/proc"));
}
