/*
 * Helpers for serial tests that need an open to fail: a locked pseudo-terminal, a file with chosen
 * permissions and a skip for root.
 */
#include "tests/platform/SerialTestHelpers.h"

#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

LockedPty::LockedPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // No unlockpt follows, which is what keeps the device end locked.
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

std::string MakeFile(const std::string& dir, const std::string& name, unsigned mode) {
    const std::string path = dir + "/" + name;
    // The umask can clear bits of open's mode but not of chmod's, so `mode` is applied by chmod
    // afterwards.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path);
    }
    ::close(fd);
    ::chmod(path.c_str(), mode);
    return path;
}

bool SkipRowAsRoot(const char* row, bool needsNonRoot) {
    if (!needsNonRoot || ::geteuid() != 0) {
        return false;
    }
    std::cout << "[  SKIPPED ] row \"" << row << "\": running as root\n";
    return true;
}
