#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A terminal device opened the way the program opens its serial port: by path, raw mode,
// non-blocking. Tests and benchmarks use it to play the program's end of the virtual
// controller's line without any of the program's own code.
class RawTerminal {
public:
    // Throws std::runtime_error when the device cannot be opened.
    explicit RawTerminal(const std::string& device);
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    void Open(const std::string& device);
    void Close();

    void Write(const std::vector<std::uint8_t>& bytes) const;
    // What arrives within `timeout`; returns early once `atLeast` bytes are in. `hungUp` is
    // set when the far end has closed the line.
    std::vector<std::uint8_t> Read(std::chrono::milliseconds timeout,
                                   std::size_t atLeast = SIZE_MAX, bool* hungUp = nullptr) const;

private:
    int fd_ = -1;
};
