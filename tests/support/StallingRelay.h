#pragma once

#include "tests/support/NoCopy.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// A loopback relay between a program and a serial server (raw TCP) whose line stalls once, as
// a serial server's network does when Wi-Fi or a switch hiccups: once the program's
// `stallAtFrame`-th data frame (1 = the first) has gone through, the server's replies are held
// for `stall` while the program's bytes (its resend) go on. Then the held replies go through one answer at a time, each once the program
// has acknowledged the one before, and the program's bytes wait meanwhile: so the replies to
// the resend arrive after the program has moved on to its next frame, every time.
// One connection; it runs on a thread of its own and ends with the relay.
class StallingRelay : NoCopy {
public:
    // Throws std::runtime_error when the listening socket cannot be set up.
    StallingRelay(std::uint16_t serverPort, std::size_t stallAtFrame,
                  std::chrono::milliseconds stall);
    ~StallingRelay();

    // "tcp://127.0.0.1:PORT", for the program.
    std::string Address() const;
    // Whether the line stalled (and moved again).
    bool Stalled() const;

private:
    void Run();
    // Relays one connection; false when either end went away.
    bool Relay(int program, int server);

    const std::uint16_t serverPort_;
    const std::size_t stallAtFrame_;
    const std::chrono::milliseconds stall_;
    int listener_ = -1;
    int wake_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    bool stalled_ = false;
    std::thread thread_;
};
