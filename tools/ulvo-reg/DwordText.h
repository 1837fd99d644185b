#pragma once

#include <cstdint>
#include <optional>
#include <string>

// REG_DWORD data as a technician types it on the command line and as the tool shows it.

// Decimal from -2147483648 to 4294967295, or 0x followed by up to 32 bits of hex. Values above
// 2147483647 are stored as their 32 bits, as the usual tools do. Nothing when the text is
// refused, with why in `problem` ("is not a number", "does not fit in 32 bits").
std::optional<std::int32_t> ParseDword(const std::string& text, std::string& problem);

// "0x1f": the 32 bits in lower-case hex.
std::string DwordText(std::int32_t value);
