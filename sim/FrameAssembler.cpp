/*
 * Collects bytes in buffer_ until the count named by the first one is there, then checks the sum
 * and splits the frame. Feed, Expire and Deadline share lastByte_, the arrival of the latest byte,
 * to tell when a partial frame is stale.
 */
#include "sim/FrameAssembler.h"

namespace sim {

FrameAssembler::Result FrameAssembler::Feed(std::uint8_t byte, Clock::time_point arrival) {
    Result result;
    // The late byte is not lost: it starts the next frame, and if it is below 3, BadLength
    // replaces Abandoned as the event.
    if (!buffer_.empty() && arrival - lastByte_ > FrameGap) {
        buffer_.clear();
        result.event = Event::Abandoned;
    }
    lastByte_ = arrival;
    if (buffer_.empty() && byte < 3) {
        result.event = Event::BadLength;
        return result;
    }
    buffer_.push_back(byte);
    if (buffer_.size() < buffer_[0]) {
        return result;
    }
    const std::size_t length = buffer_.size();
    if (Frame::Checksum(buffer_.data(), length - 1) != buffer_[length - 1]) {
        result.event = Event::BadChecksum;
        buffer_.clear();
        return result;
    }
    result.event = Event::Frame;
    result.frame.type = buffer_[1] & 0xF0u;
    result.frame.sequence = buffer_[1] & 0x0Fu;
    result.frame.body.assign(buffer_.begin() + 2, buffer_.end() - 1);
    result.frame.raw = std::move(buffer_);
    buffer_.clear();
    return result;
}

bool FrameAssembler::Expire(Clock::time_point now) {
    if (!buffer_.empty() && now - lastByte_ > FrameGap) {
        buffer_.clear();
        return true;
    }
    return false;
}

std::optional<FrameAssembler::Clock::time_point> FrameAssembler::Deadline() const {
    if (buffer_.empty()) {
        return std::nullopt;
    }
    // Expire wants the gap exceeded, not just reached, so a wake-up at exactly 100 ms would drop
    // nothing.
    return lastByte_ + FrameGap + std::chrono::microseconds(1);
}

} // namespace sim
