#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// Every byte a download puts on the serial line, both ways, worked out from the image the way
// the download cuts it into blocks: what a paced download's elapsed time is measured against.
// Each command: its frame (data + 4), the controller's acknowledgement (3) and status answer
// (5), and the program's acknowledgement (3).
struct LineBytes {
    long commands = 0;
    long writes = 0;
    long total = 0;

    static constexpr double BitsPerByte = 10;

    static LineBytes Of(const std::vector<std::uint8_t>& image);
    // The time the line needs for `total` bytes at `baud`, in seconds.
    double Seconds(unsigned baud) const { return total * BitsPerByte / baud; }
};

} // namespace bench
