#pragma once

#include <cstdint>

// The operation status codes the controller answers with, as the table in docs/protocol.md
// gives them; 0 is success. Only those the virtual controller gives of its own accord are here:
// an injected fault may answer with any other.
namespace sim::status {

inline constexpr std::uint8_t Ok = 0;
inline constexpr std::uint8_t InvalidAddress = 3;
inline constexpr std::uint8_t InvalidByteCount = 10;
inline constexpr std::uint8_t ErrorInCommand = 13;
inline constexpr std::uint8_t UnknownCommand = 14;
inline constexpr std::uint8_t InvalidAddressRange = 16;

} // namespace sim::status
