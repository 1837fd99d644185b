#pragma once

#include "sim/Frame.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// The controller's receiver: gathers bytes into frames. Unlike the program's receiver it
// resynchronises on its own: a length byte below 3 is skipped, and a frame whose next byte has
// not come within FrameGap is abandoned, so line noise cannot wedge the controller until the
// link's next resend happens to line up.
class FrameAssembler {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds FrameGap{100};

    enum class Event { None, Frame, BadChecksum, BadLength, Abandoned };
    struct Result {
        Event event = Event::None;
        sim::Frame frame; // valid when event == Frame
    };

    // `arrival` is when the byte would have arrived on a real line.
    Result Feed(std::uint8_t byte, Clock::time_point arrival);
    // Abandons a partial frame whose gap has run out by `now`; true when one was dropped.
    bool Expire(Clock::time_point now);
    // When the partial frame (if any) would be abandoned.
    std::optional<Clock::time_point> Deadline() const;

private:
    std::vector<std::uint8_t> buffer_;
    Clock::time_point lastByte_{};
};

} // namespace sim
