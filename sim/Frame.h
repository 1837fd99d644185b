#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// One link frame as it travels in either direction:
// [length][type | sequence][body...][checksum], where the length counts the whole frame and
// the checksum is the sum of every byte before it, modulo 256. Acknowledgements have no body.
// The whole protocol, as both sides read it: docs/protocol.md.
struct Frame {
    static constexpr std::uint8_t TypeData = 0xA0;
    static constexpr std::uint8_t TypeRepeat = 0xB0;
    static constexpr std::uint8_t TypeAck = 0x60;

    std::uint8_t type = 0;          // high nibble of byte 1
    std::uint8_t sequence = 0;      // low nibble of byte 1
    std::vector<std::uint8_t> body; // code first, then its data; empty for acknowledgements
    std::vector<std::uint8_t> raw;  // the frame exactly as it was on the wire

    // Frames a body; throws std::length_error when the frame would not fit its length byte.
    static std::vector<std::uint8_t> Encode(std::uint8_t type, std::uint8_t sequence,
                                            const std::vector<std::uint8_t>& body);
    static std::vector<std::uint8_t> EncodeAck(std::uint8_t sequence);
    // Sum of the first `count` bytes, modulo 256.
    static std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t count);
};

} // namespace sim
