/*
 * Holds the flash image and refuses a write that touches the gap or runs past the end before
 * changing a byte.
 */
#include "sim/FlashMemory.h"

#include "sim/OperationStatus.h"

#include <algorithm>

namespace sim {

FlashMemory::FlashMemory() : bytes_(Size, Erased) {}

void FlashMemory::Erase() {
    std::fill(bytes_.begin(), bytes_.end(), Erased);
}

std::uint8_t FlashMemory::Write(std::uint32_t address, const std::uint8_t* bytes,
                                std::size_t count) {
    const auto inGap = [](std::uint64_t a) { return a >= GapBegin && a < GapEnd; };
    if (address >= Size || inGap(address)) {
        return status::InvalidAddress;
    }
    // Summed in 64 bits, since a large count could wrap 32 bits.
    const std::uint64_t end = std::uint64_t{address} + count; // one past the last byte
    // A write may end right at the gap: 16 bytes at 0xBFF0 end at 0xC000 and pass, 17 are refused.
    if (end > Size || (address < GapBegin && end > GapBegin)) {
        return status::InvalidAddressRange;
    }
    std::copy(bytes, bytes + count, bytes_.begin() + address);
    return status::Ok;
}

} // namespace sim
