#pragma once

#include "tests/support/NoCopy.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>

// 127.0.0.1:port as the socket calls take it.
sockaddr_in LoopbackAddress(std::uint16_t port);

// A loopback TCP port the test holds itself, for a network port that meets no serial server:
// - Closed: bound but not listening, so a connect is refused and no other program can take the
//   port meanwhile;
// - Listening: a program that connects leaves a connection waiting to be accepted, which
//   Pending() sees; nothing is ever accepted;
// - Full: listening with a backlog of 0 and its one place in the queue taken by a connection of
//   its own, so the kernel drops every further SYN and a connect gets no answer at all.
class LoopbackListener : NoCopy {
public:
    enum class Mode { Closed, Listening, Full };

    // Throws std::runtime_error when the socket cannot be set up.
    explicit LoopbackListener(Mode mode);
    ~LoopbackListener();

    std::uint16_t Port() const { return port_; }
    // "<scheme>://127.0.0.1:PORT".
    std::string Address(const char* scheme) const;
    // Whether a connection is waiting to be accepted now (Listening).
    bool Pending() const;

private:
    int socket_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};
