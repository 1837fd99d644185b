#pragma once

#include "tests/support/NoCopy.h"

#include <cstdint>
#include <string>
#include <vector>

// For as long as it lives, the calling thread goes without the privileges that let root open a
// file whatever its mode and owner, and open a terminal another process holds exclusively, so
// the kernel refuses it as it refuses an ordinary user. The uid stays 0, so files the test made
// are the thread's own, as an ordinary user's test files are theirs. The privileges stay
// permitted and come back when the object goes; for an ordinary user it changes nothing.
//
// Only the calling thread is affected: the code under test must run on it. A thread started
// meanwhile inherits the lowered set and keeps it.
class Unprivileged : NoCopy {
public:
    Unprivileged();
    ~Unprivileged();

    // Whether the thread now runs as an ordinary user would; if not, Failure() says why (a
    // test skips with it).
    bool Lowered() const { return failure_.empty(); }
    const std::string& Failure() const { return failure_; }

    // The same for a program a test starts: the command to put before it. Under root, setpriv
    // without those privileges (root's next program gets only what the bounding set leaves; the
    // inheritable set is emptied so nothing comes back through it), the uid staying 0; for an
    // ordinary user, nothing.
    static std::vector<std::string> ProgramPrefix();

private:
    // The capability bits this object took away and gives back.
    std::uint32_t taken_ = 0;
    std::string failure_;
};
