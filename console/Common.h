#pragma once

#include <cstdint>

namespace Common {

// True when serial port COM<port> exists and can be opened right now. Never fails: a port that
// cannot be opened, for whatever reason, is simply not there.
bool ComPortExists(std::int16_t port);

} // namespace Common
