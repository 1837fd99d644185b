#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// The controller's program flash: 512 KiB, erased state 0xFF. The range 0xC000-0xFFFF is not
// flash the bootloader may program (it is never part of a download).
class FlashMemory {
public:
    static constexpr std::uint32_t Size = 0x80000;
    static constexpr std::uint32_t GapBegin = 0xC000;
    static constexpr std::uint32_t GapEnd = 0x10000; // one past the gap
    static constexpr std::uint8_t Erased = 0xFF;

    FlashMemory();

    void Erase();
    // Programs `count` bytes at `address`; returns an operation status (OperationStatus.h). Nothing
    // is written unless the whole range is programmable.
    std::uint8_t Write(std::uint32_t address, const std::uint8_t* bytes, std::size_t count);

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace sim
