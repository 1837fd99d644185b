#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Bytes in and out of a non-blocking terminal descriptor, for the helpers that play one end of a
// line (a pseudo-terminal's far end, a raw terminal).

// Writes every byte, waiting while the line's buffer is full. Throws std::runtime_error naming
// `what` when a write fails.
void WriteAll(int fd, const std::vector<std::uint8_t>& bytes, const std::string& what);

// What arrives within `timeout`; returns early once `atLeast` bytes are in. `hungUp` (when
// given) is set when the far end has closed the line.
std::vector<std::uint8_t> ReadFor(int fd, std::chrono::milliseconds timeout,
                                  std::size_t atLeast = SIZE_MAX, bool* hungUp = nullptr);
