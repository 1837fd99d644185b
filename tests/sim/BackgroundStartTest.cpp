// ulvo-sim --background as a script uses it: `sim=$(ulvo-sim --port COMn --background)`. The
// program returns once the controller's COM name and pseudo-terminal are in place, having closed
// the standard output a $(...) reads to its end; a controller that cannot start gives its error
// and status through the program, and leaves no process behind. The test is the subreaper of
// what the program forks, so the controller comes to it and can be waited for.
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDataHome.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Started {
    Started() = default;
    ~Started() {
        if (errPipe >= 0) {
            ::close(errPipe);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    int status = -1;
    std::string out; // to its end: what a $(...) gets
    std::string err; // what was written by the time the program returned
    // Standard error, kept open for a controller that goes on writing to it.
    int errPipe = -1;
};

// Reads `fd` until its end, or until the ceiling; false at the ceiling.
bool ReadToEnd(int fd, std::string& text) {
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    for (;;) {
        const int ready = ::poll(&p, 1, HangCeilingMs);
        if (ready == 0) {
            return false;
        }
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return got == 0 || errno != EINTR;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string ReadWaiting(int fd) {
    std::string text;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Runs ulvo-sim with `arguments` as a script's $(...) does: its standard output read to the end,
// then the program waited for.
void StartSim(const std::vector<std::string>& arguments, Started& started) {
    const std::string program = QCoreApplication::applicationDirPath().toStdString() + "/ulvo-sim";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        ADD_FAILURE() << "no pipes";
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        for (const int fd : {out[0], out[1], err[0], err[1]}) {
            ::close(fd);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    EXPECT_TRUE(ReadToEnd(out[0], started.out)) << "its standard output stayed open";
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    started.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    started.err = ReadWaiting(err[0]);
    ::close(out[0]);
    started.errPipe = err[0];
}

// What is left to this process: the pid of a child still there (ended or not), 0 for none.
pid_t LeftChild() {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid < 0 && errno == ECHILD) {
        return 0;
    }
    // Running (0) or ended and not reaped: either way the program left it.
    return pid == 0 ? -1 : pid;
}

class SimBackground : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

    TempDataHome data_;
};

TEST_F(SimBackground, ReturnsOnceTheComNameAndItsTerminalAreThere) {
    Started started;
    StartSim({"--port", "COM5", "--baud", "0", "--erase-ms", "0", "--background"}, started);
    // Looked at before anything else can happen: the moment the program has returned.
    const fs::path link = fs::path(data_.PortsDir()) / "COM5";
    std::error_code error;
    const fs::path device = fs::read_symlink(link, error);
    const bool deviceThere = !error && fs::exists(device);

    ASSERT_EQ(started.status, 0) << started.err;
    EXPECT_FALSE(error) << link << " is not there when the program returns";
    EXPECT_TRUE(deviceThere) << link << " -> " << device;
    ASSERT_FALSE(started.out.empty());
    ASSERT_EQ(started.out.back(), '\n');
    const pid_t controller = std::stoi(started.out);
    EXPECT_EQ(started.out, std::to_string(controller) + "\n") << "only the process id";
    // The controller's own banner went to standard error, naming the terminal the link leads to.
    EXPECT_NE(started.err.find("controller on " + device.string()), std::string::npos)
        << started.err;

    ASSERT_EQ(::kill(controller, SIGTERM), 0) << "the process id printed is no process";
    int status = 0;
    ASSERT_EQ(::waitpid(controller, &status, 0), controller);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::is_symlink(link)) << "the controller left its COM name behind";
    std::string rest;
    EXPECT_TRUE(ReadToEnd(started.errPipe, rest));
    EXPECT_NE(rest.find("frames: "), std::string::npos) << "no summary: " << rest;
}

TEST_F(SimBackground, ARefusedStartGivesItsErrorAndLeavesNoProcess) {
    // A COM name that leads to a device that exists is taken: ulvo-sim refuses it without --force.
    fs::create_symlink("/dev/null", fs::path(data_.PortsDir()) / "COM6");

    Started started;
    StartSim({"--port", "COM6", "--baud", "0", "--erase-ms", "0", "--background"}, started);

    EXPECT_EQ(started.status, 1);
    EXPECT_EQ(started.out, "");
    EXPECT_EQ(started.err.rfind("ulvo-sim: ", 0), 0u) << started.err;
    EXPECT_NE(started.err.find("COM6"), std::string::npos) << started.err;
    EXPECT_EQ(std::count(started.err.begin(), started.err.end(), '\n'), 1) << started.err;
    EXPECT_EQ(LeftChild(), 0) << "a process was left behind";
    EXPECT_EQ(fs::read_symlink(fs::path(data_.PortsDir()) / "COM6"), "/dev/null");
}

} // namespace
