#pragma once

#include <cstdint>

// The operation status codes the controller answers with, as the table in docs/protocol.md
// gives them; 0 is success. Only those the virtual controller gives of its own accord are here:
// an injected fault may answer with any other.
namespace sim::status {

enum Code : std::uint8_t {
    Ok = 0,
    InvalidAddress = 3,
    InvalidByteCount = 10,
    ErrorInCommand = 13,
    UnknownCommand = 14,
    InvalidAddressRange = 16,
};

} // namespace sim::status
