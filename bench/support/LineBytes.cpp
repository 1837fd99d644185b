/*
 * Replays the cutting of an image into blocks without sending anything, adding up commands and
 * line bytes as it goes; the prepare and erase commands come before the writes and the completion
 * command after them.
 */
#include "bench/support/LineBytes.h"

#include "download/DownloadSequence.h"
#include "image/ImageLayout.h"

namespace bench {

LineBytes LineBytes::Of(const std::vector<std::uint8_t>& image) {
    LineBytes b;
    auto command = [&b](long dataBytes) {
        ++b.commands;
        b.total += dataBytes + 4 + 3 + 5 + 3;
    };
    command(0); // prepare
    command(1); // erase
    const long end = static_cast<long>(image.size()) - 1;
    long position = ImageLayout::FirstAddress;
    while (position < end) {
        if (position == ImageLayout::GapStart) {
            position = ImageLayout::GapEnd;
        }
        // Four bytes of each block are not image bytes, so a block moves position by at most
        // BlockSize - 4.
        long n = 4;
        while (n < static_cast<long>(DownloadSequence::BlockSize) && position < end &&
               position != ImageLayout::GapStart) {
            ++n;
            ++position;
        }
        command(n);
        ++b.writes;
    }
    command(4); // download complete
    return b;
}

} // namespace bench
