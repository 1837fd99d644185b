#include "sim/FlashMemory.h"

#include <algorithm>

namespace sim {

FlashMemory::FlashMemory() : bytes_(kSize, kErased) {}

void FlashMemory::Erase() {
    std::fill(bytes_.begin(), bytes_.end(), kErased);
}

std::uint8_t FlashMemory::Write(std::uint32_t address, const std::uint8_t* bytes,
                                std::size_t count) {
    const auto inGap = [](std::uint64_t a) { return a >= kGapBegin && a < kGapEnd; };
    if (address >= kSize || inGap(address)) {
        return kStatusInvalidAddress;
    }
    const std::uint64_t end = std::uint64_t{address} + count; // one past the last byte
    if (end > kSize || (address < kGapBegin && end > kGapBegin)) {
        return kStatusInvalidAddressRange;
    }
    std::copy(bytes, bytes + count, bytes_.begin() + address);
    return kStatusOk;
}

} // namespace sim
