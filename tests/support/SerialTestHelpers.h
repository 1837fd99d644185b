#pragma once

#include "tests/support/NoCopy.h"
#include "tests/support/PumpUntil.h"

#include <string>
#include <sys/types.h>

// A pseudo-terminal whose device end is still locked: opening it fails with EIO, as a legacy
// ttyS node without a UART behind it does.
class LockedPty : NoCopy {
public:
    LockedPty();
    ~LockedPty();
    const std::string& DevicePath() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

// A child process (sleep) that holds a device open, optionally exclusively (TIOCEXCL) as a
// serial program does. Ended when this object goes.
class ChildHolder : NoCopy {
public:
    ChildHolder(const std::string& device, bool exclusive);
    ~ChildHolder();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Creates a regular file with the given mode and returns its path.
std::string MakeFile(const std::string& dir, const std::string& name, unsigned mode);
