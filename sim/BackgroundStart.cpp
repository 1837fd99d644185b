#include "sim/BackgroundStart.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace sim {

namespace {

// The one byte the child writes once it is ready; an end of the pipe without it means the
// child ended first.
constexpr char ReadyByte = 'R';

int Refuse(const std::string& message) {
    std::cerr << "ulvo-sim: " << message << "\n";
    return 1;
}

} // namespace

BackgroundStart::~BackgroundStart() {
    if (readyFd_ >= 0) {
        ::close(readyFd_);
    }
}

std::optional<int> BackgroundStart::Fork() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return Refuse(std::string("cannot start in the background: ") + std::strerror(errno));
    }
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return Refuse(std::string("cannot start in the background: ") + std::strerror(errno));
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        readyFd_ = pipeFds[1];
        if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            ::_exit(1);
        }
        return std::nullopt;
    }
    ::close(pipeFds[1]);
    char byte = 0;
    ssize_t got = 0;
    do {
        got = ::read(pipeFds[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    if (got == 1 && byte == ReadyByte) {
        std::cout << child << std::endl;
        return 0;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        return WEXITSTATUS(status);
    }
    return Refuse("the controller ended before it was ready");
}

void BackgroundStart::Ready() {
    if (readyFd_ < 0) {
        return;
    }
    while (::write(readyFd_, &ReadyByte, 1) < 0 && errno == EINTR) {
    }
    ::close(readyFd_);
    readyFd_ = -1;
}

} // namespace sim
