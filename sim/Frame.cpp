/*
 * Builds link frames as bytes: Encode lays out length, header, body and checksum, and EncodeAck is
 * Encode with an empty body.
 */
#include "sim/Frame.h"

#include <stdexcept>

namespace sim {

std::uint8_t Frame::Checksum(const std::uint8_t* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

std::vector<std::uint8_t> Frame::Encode(std::uint8_t type, std::uint8_t sequence,
                                        const std::vector<std::uint8_t>& body) {
    // Length, header and checksum add three bytes, so 252 body bytes give 255, the most the length
    // byte can hold.
    const std::size_t length = body.size() + 3;
    if (length > 255) {
        throw std::length_error("a link frame holds at most 252 body bytes");
    }
    std::vector<std::uint8_t> out;
    out.reserve(length);
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>((type & 0xF0u) | (sequence & 0x0Fu)));
    out.insert(out.end(), body.begin(), body.end());
    // The sum is taken before the checksum is appended; an acknowledgement of sequence 5 becomes
    // 03 65 68.
    out.push_back(Checksum(out.data(), out.size()));
    return out;
}

std::vector<std::uint8_t> Frame::EncodeAck(std::uint8_t sequence) {
    return Encode(TypeAck, sequence, {});
}

} // namespace sim
