// The controller's frame assembler, fed byte by byte with arrival times from the input.
//
// Input: pairs (control, byte). Control bit 0: the byte comes after a pause longer than the
// frame gap (else 1 ms after the one before); bit 1: the controller's loop looks for an
// expired frame just before the byte arrives.
//
// Checked: a frame handed on is well formed (its length byte is its size, at least 3; the
// checksum is right; type, sequence and body are read from its bytes) and is exactly the last
// bytes fed, with no pause longer than the gap inside it; the deadline of a partial frame lies
// after the last byte's arrival.
#include "fuzz/Harnesses.h"
#include "sim/Frame.h"
#include "sim/FrameAssembler.h"

#include <vector>

namespace {

using sim::FrameAssembler;
using Clock = FrameAssembler::Clock;

struct Fed {
    std::uint8_t byte;
    Clock::time_point arrival;
};

std::string CheckFrame(const sim::Frame& frame, const std::vector<Fed>& history) {
    const std::vector<std::uint8_t>& raw = frame.raw;
    if (raw.size() < 3 || raw[0] != raw.size()) {
        return "a frame whose length byte is not its size of " + std::to_string(raw.size());
    }
    if (sim::Frame::Checksum(raw.data(), raw.size() - 1) != raw.back()) {
        return "a frame with a wrong checksum";
    }
    if (frame.type != (raw[1] & 0xF0) || frame.sequence != (raw[1] & 0x0F) ||
        frame.body != std::vector<std::uint8_t>(raw.begin() + 2, raw.end() - 1)) {
        return "a frame whose type, sequence or body differs from its bytes";
    }
    if (history.size() < raw.size()) {
        return "a frame longer than the bytes fed";
    }
    const std::size_t start = history.size() - raw.size();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (history[start + i].byte != raw[i]) {
            return "a frame that is not the last bytes fed";
        }
        if (i > 0 && history[start + i].arrival - history[start + i - 1].arrival >
                         FrameAssembler::FrameGap) {
            return "a frame with a pause longer than the frame gap inside it";
        }
    }
    return {};
}

} // namespace

std::string CheckSimFrameAssembler(const std::uint8_t* data, std::size_t size) {
    FrameAssembler assembler;
    std::vector<Fed> history;
    Clock::time_point now{};
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const std::uint8_t control = data[i];
        const std::uint8_t byte = data[i + 1];
        now += (control & 1) != 0 ? FrameAssembler::FrameGap + std::chrono::milliseconds(1)
                                  : std::chrono::milliseconds(1);
        if ((control & 2) != 0) {
            assembler.Expire(now);
        }
        history.push_back({byte, now});
        const FrameAssembler::Result result = assembler.Feed(byte, now);
        if (result.event == FrameAssembler::Event::Frame) {
            if (std::string broken = CheckFrame(result.frame, history); !broken.empty()) {
                return broken;
            }
        }
        if (const auto deadline = assembler.Deadline(); deadline && *deadline <= now) {
            return "a partial frame whose deadline is not after its last byte";
        }
    }
    return {};
}
