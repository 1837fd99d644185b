#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An image ready to download: always the whole flash (524288 bytes, 0xFF where the file gave
// nothing), what it is called, where it came from, its SHA-256, and the warnings the loader
// found (data where a download never sends).
struct FirmwareImage {
    static constexpr std::size_t Size = 524288;

    std::vector<std::uint8_t> bytes;
    std::string label;
    // "embedded" for the program's own image, else the file's path as given.
    std::string source;
    // 64 lower-case hex digits over the 524288 bytes.
    std::string sha256;
    std::vector<std::string> warnings;
};
