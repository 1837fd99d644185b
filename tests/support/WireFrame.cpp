/*
 * Assembles expected byte sequences for tests, one frame at a time or several joined.
 */
#include "tests/support/WireFrame.h"

std::vector<std::uint8_t> WireFrame(std::uint8_t typeAndSequence,
                                    const std::vector<std::uint8_t>& body) {
    // Type 0x41 with body 10 20 (hex) gives 05 41 10 20 76. The one-byte length limits the body to
    // 252 bytes.
    std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(body.size() + 3), typeAndSequence};
    frame.insert(frame.end(), body.begin(), body.end());
    unsigned sum = 0;
    for (const std::uint8_t b : frame) {
        sum += b;
    }
    frame.push_back(static_cast<std::uint8_t>(sum & 0xFFu));
    return frame;
}

std::vector<std::uint8_t> Joined(std::initializer_list<std::vector<std::uint8_t>> pieces) {
    std::vector<std::uint8_t> all;
    for (const auto& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}
