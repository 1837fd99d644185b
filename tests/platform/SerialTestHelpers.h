#pragma once

#include "tests/support/PumpUntil.h"

#include <string>

// A pseudo-terminal whose device end is still locked: opening it fails with EIO, as a legacy
// ttyS node without a UART behind it does.
class LockedPty {
public:
    LockedPty();
    ~LockedPty();
    LockedPty(const LockedPty&) = delete;
    LockedPty& operator=(const LockedPty&) = delete;
    const std::string& DevicePath() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

// Creates a regular file with the given mode and returns its path.
std::string MakeFile(const std::string& dir, const std::string& name, unsigned mode);

// True (and says so) when a table row needs a permission failure that root can never meet:
// root opens any file whatever its mode, so EACCES cannot happen.
bool SkipRowAsRoot(const char* row, bool needsNonRoot);
