// Who holds a device open, found in /proc: a child process holding a pseudo-terminal.
#include "platform/serial/DeviceHolder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/SerialTestHelpers.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using platform::DeviceHolder;

namespace {

// A pseudo-terminal whose both ends a child process holds, as a virtual controller holds its
// line: the far end it talks through, and the device end it keeps open between its peer's opens.
class LineEndProcess {
public:
    LineEndProcess() {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            throw std::runtime_error("cannot create a pseudo-terminal");
        }
        devicePath_ = ::ptsname(master);
        const int slave = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, master, 3);
        posix_spawn_file_actions_adddup2(&actions, slave, 4);
        char sleep[] = "sleep";
        char seconds[] = "300";
        char* argv[] = {sleep, seconds, nullptr};
        const int rc = ::posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(slave);
        ::close(master);
        if (slave < 0 || rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start the line's far end");
        }
    }
    ~LineEndProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LineEndProcess(const LineEndProcess&) = delete;
    LineEndProcess& operator=(const LineEndProcess&) = delete;

    const std::string& DevicePath() const { return devicePath_; }
    pid_t Pid() const { return pid_; }

private:
    std::string devicePath_;
    pid_t pid_ = -1;
};

} // namespace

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

// The far end's process started first, so it is usually the first found with the device open;
// the one that opened the line as a port is the one in the way.
TEST(DeviceHolder, IsNotTheProcessOnTheFarEndOfThePseudoTerminal) {
    const LineEndProcess line;
    // Alone, it is named for want of another.
    const auto alone = DeviceHolder::Of(line.DevicePath());
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->pid, line.Pid());

    const ChildHolder child(line.DevicePath(), true);
    const auto holder = DeviceHolder::Of(line.DevicePath());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, child.Pid());
}
