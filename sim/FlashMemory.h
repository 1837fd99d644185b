#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// The controller's program flash: 512 KiB, erased state 0xFF. The range 0xC000-0xFFFF is not
// flash the bootloader may program (it is never part of a download).
class FlashMemory {
public:
    static constexpr std::uint32_t kSize = 0x80000;
    static constexpr std::uint32_t kGapBegin = 0xC000;
    static constexpr std::uint32_t kGapEnd = 0x10000; // one past the gap
    static constexpr std::uint8_t kErased = 0xFF;

    // Operation status codes the controller answers with.
    static constexpr std::uint8_t kStatusOk = 0;
    static constexpr std::uint8_t kStatusInvalidAddress = 3;
    static constexpr std::uint8_t kStatusInvalidAddressRange = 16;

    FlashMemory();

    void Erase();
    // Programs `count` bytes at `address`; returns an operation status. Nothing is written
    // unless the whole range is programmable.
    std::uint8_t Write(std::uint32_t address, const std::uint8_t* bytes, std::size_t count);

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace sim
