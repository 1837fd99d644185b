/*
 * Runs the controller as a child whose standard output and error share one pipe. The constructor
 * spawns it and waits for the banner; ReadLine cuts the stream into lines under a deadline,
 * keeping the unused rest in pending_; Finish drains the pipe, reaps the child and records its
 * exit status and CPU time. An out_ of -1 marks the pipe closed, a pid_ of -1 that there is no
 * child to wait for.
 */
#include "bench/support/SimProcess.h"

#include "bench/support/ProcessFigures.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

SimProcess::SimProcess(const std::string& executable, const std::vector<std::string>& args,
                       std::chrono::milliseconds startTimeout) {
    int fds[2];
    // Close-on-exec keeps both ends out of other children; the copies made by dup2 lack the flag
    // and so stay open in this one.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Only the child may hold write ends from here on, or reading would never meet end of file.
    close(fds[1]);
    out_ = fds[0];
    if (rc != 0) {
        close(out_);
        out_ = -1;
        pid_ = -1;
        throw std::runtime_error("cannot start " + executable + ": " + std::strerror(rc));
    }
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    std::string line;
    if (!ReadLine(line, deadline) || line.find("controller on") == std::string::npos) {
        // A constructor that throws runs no destructor, so the child has to be ended and reaped
        // here.
        const std::string rest = Finish(true, std::chrono::seconds(2));
        throw std::runtime_error(executable + " did not come up: " + line + rest);
    }
    banner_ = line;
}

SimProcess::~SimProcess() {
    if (pid_ > 0) {
        Finish(true, std::chrono::seconds(5));
    }
}

bool SimProcess::ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_ < 0) {
            return false;
        }
        pollfd p{out_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            // End of file or a read error: a last line without its newline is still handed out
            // once, and the next call returns false.
            line = pending_;
            pending_.clear();
            close(out_);
            out_ = -1;
            return !line.empty();
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string SimProcess::Finish(bool terminate, std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return {};
    }
    if (terminate) {
        kill(pid_, SIGTERM);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string all;
    std::string line;
    while (ReadLine(line, deadline)) {
        all += line + "\n";
    }
    if (out_ >= 0) {
        // Still open past the deadline: the controller hangs.
        kill(pid_, SIGKILL);
        close(out_);
        out_ = -1;
        all += "(ulvo-sim killed after the time-out)\n";
    }
    int status = 0;
    rusage usage{};
    // Reaps the child and takes the usage of that child alone; an interrupted wait is repeated.
    while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // A child ended by SIGTERM (15) gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    cpuSeconds_ = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    // Makes a later Finish return at once and the destructor skip its own, so no signal goes to a
    // reaped process id.
    pid_ = -1;
    return all;
}

} // namespace bench
