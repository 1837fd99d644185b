#pragma once

#include <array>
#include <cstdint>

// Where a download writes in the controller's flash, and what it never sends: the addresses below
// FirstAddress (the boot vectors the bootloader keeps), the gap from GapStart up to GapEnd (the
// bootloader itself), and the image's last byte. The download sequence, the image loader's
// warnings and the checks of a flashed unit all read it here.
class ImageLayout {
public:
    static constexpr std::int32_t FirstAddress = 8;
    static constexpr std::int32_t GapStart = 0xC000;
    // One past the gap's last address.
    static constexpr std::int32_t GapEnd = 0x10000;

    // The image bytes one download sends: from FirstAddress to one byte before the image's end,
    // without the gap.
    static constexpr std::int32_t BytesToSend(std::int32_t imageSize) {
        return imageSize - 1 - FirstAddress - (GapEnd - GapStart);
    }

    // Whether a download of an image of imageSize bytes writes the byte at address.
    static constexpr bool Sent(std::int64_t address, std::int64_t imageSize) {
        return address >= FirstAddress && address < imageSize - 1 &&
               (address < GapStart || address >= GapEnd);
    }

    // The never-sent addresses of an image of imageSize bytes, first and last of each, inclusive.
    struct Range {
        std::uint32_t first;
        std::uint32_t last;
    };
    static constexpr std::array<Range, 3> NeverSent(std::uint32_t imageSize) {
        return {{{0, FirstAddress - 1},
                 {static_cast<std::uint32_t>(GapStart), static_cast<std::uint32_t>(GapEnd - 1)},
                 {imageSize - 1, imageSize - 1}}};
    }
};
