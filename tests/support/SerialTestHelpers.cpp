/*
 * Sets up the awkward device states that serial tests need: a terminal that cannot be opened, a
 * device held by another process, and a file with an exact mode. The two classes tie the
 * descriptor or the child process to their own lifetime, and failures in setup throw
 * std::runtime_error.
 */
#include "tests/support/SerialTestHelpers.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

LockedPty::LockedPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // unlockpt is deliberately absent after grantpt: that call would unlock the device end.
    if (master_ < 0 || grantpt(master_) != 0) {
        throw std::runtime_error("cannot create a pseudo-terminal");
    }
    path_ = ptsname(master_);
}

LockedPty::~LockedPty() {
    if (master_ >= 0) {
        ::close(master_);
    }
}

ChildHolder::ChildHolder(const std::string& device, bool exclusive) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The exclusive mark belongs to the terminal, not to this descriptor, so it outlasts the close
    // below while the child holds the device.
    if (fd < 0 || (exclusive && ::ioctl(fd, TIOCEXCL) != 0)) {
        throw std::runtime_error("cannot open " + device);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's copy of the descriptor keeps the device open once this process closes its own.
    posix_spawn_file_actions_adddup2(&actions, fd, 3);
    char sleep[] = "sleep";
    char seconds[] = "300";
    char* argv[] = {sleep, seconds, nullptr};
    const int rc = ::posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start sleep");
    }
}

ChildHolder::~ChildHolder() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string MakeFile(const std::string& dir, const std::string& name, unsigned mode) {
    const std::string path = dir + "/" + name;
    // The umask narrows the mode given here but not chmod's: under umask 022, 0666 would become
    // 0644.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path);
    }
    ::close(fd);
    ::chmod(path.c_str(), mode);
    return path;
}
