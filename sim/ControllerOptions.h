#pragma once

#include "sim/Fault.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct ControllerOptions {
    // Line rate the controller paces both directions at (10 bit times per byte); 0: no pacing.
    unsigned baud = 19200;
    // How long the controller takes before it answers an erase, and each block write.
    std::chrono::milliseconds eraseTime{1500};
    std::chrono::milliseconds blockWriteTime{0};
    std::vector<Fault> faults;
    // A noisy line: the probability that a reply is spoiled (0: a clean line), and the seed
    // that makes the spoils reproducible.
    double noise = 0;
    std::uint64_t noiseSeed = 1;
    // With noise, how late a late answer comes at least (up to twice that); zero: no answer is
    // late. Set it past the link's response period to reach its resends.
    std::chrono::milliseconds noiseLate{0};
    // "COM3": link <data home>/ulvo/ports/COM3 to the pseudo-terminal; empty: no COM name.
    std::string comName;
    // The highest COM name the programs list (station.conf's, as the program reads it): a
    // name above it would never be seen, so it is refused.
    int highestPort = 16;
    // Replace a COM name that links to another device that exists.
    bool force = false;
    // Close the line once a download-complete has been answered with status 0.
    bool stopAfterComplete = false;
    // Keep every byte and frame for ReceivedBytes()/ReceivedFrames()/SentBytes(). A long-running
    // tool turns this off: a download leaves about a megabyte behind.
    bool recordTraffic = true;
};

} // namespace sim
