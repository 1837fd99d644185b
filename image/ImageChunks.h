#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// What the HEX and S-record readers hand back: the bytes a file gives, each run at its flash
// address, in file order. Placing them into the 512 KiB image is the loader's job.
struct ImageChunk {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
};

using ImageChunks = std::vector<ImageChunk>;

// The flash the bootloader manages: addresses 0 to 0x7FFFF.
inline constexpr std::uint32_t FlashSize = 0x80000;

// A file the readers refuse. The text names the line (counted from 1) and the fault, so the
// loader can put the file's name in front and the technician can open the file at that line.
class ImageFormatError : public std::runtime_error {
public:
    ImageFormatError(int line, const std::string& fault)
        : std::runtime_error("line " + std::to_string(line) + ": " + fault), line_(line) {}
    int Line() const noexcept { return line_; }

private:
    int line_;
};
