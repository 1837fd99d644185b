#pragma once

#include <cstdint>
#include <string>

namespace Common {

// True when serial port COM<port> exists and can be opened right now. Never fails: a port that
// cannot be opened, for whatever reason, is simply not there.
bool ComPortExists(std::int16_t port);

// The line that tells the user why port COM<port>, whose device is there, is not listed.
std::string InaccessiblePortLine(std::int16_t port, const std::string& device);

} // namespace Common
