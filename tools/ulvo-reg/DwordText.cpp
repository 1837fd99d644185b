/*
 * Converts between registry number text and the 32 bits stored for it. ParseDword collects an
 * unsigned 64-bit magnitude from either notation, applies the sign and range checks once for both,
 * and keeps the low 32 bits. DwordText shows those bits so that ParseDword reads them back to the
 * same value.
 */
#include "tools/ulvo-reg/DwordText.h"

#include "platform/toolkit/HexDigit.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace {

bool IsHexDigit(char c) {
    return platform::HexDigit(c) >= 0;
}

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<std::int32_t> ParseDword(const std::string& text, std::string& problem) {
    const std::int64_t minimum = INT32_MIN;
    const std::int64_t maximum = UINT32_MAX;
    std::uint64_t magnitude = 0;
    bool negative = false;
    // A bare "0x" is too short for this branch and fails below as a decimal, because x is not a
    // digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string digits = text.substr(2);
        if (!std::all_of(digits.begin(), digits.end(), IsHexDigit)) {
            problem = "is not a number";
            return std::nullopt;
        }
        // Leading zeros do not count towards the 8 digits: 0x0000000001 is 1. For 0x0 nothing is
        // left, from_chars reads nothing and magnitude keeps its 0.
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        if (digits.size() > 8) {
            problem = "does not fit in 32 bits";
            return std::nullopt;
        }
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, 16);
    } else {
        std::string digits = text;
        if (!digits.empty() && digits[0] == '-') {
            negative = true;
            digits.erase(0, 1);
        }
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDecimalDigit)) {
            problem = "is not a number";
            return std::nullopt;
        }
        auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, 10);
        // This catches only what overflows 64 bits; 4294967296 gets through and is refused by the
        // next check.
        if (ec == std::errc::result_out_of_range) {
            problem = "does not fit in 32 bits";
            return std::nullopt;
        }
    }
    if (magnitude > static_cast<std::uint64_t>(maximum)) {
        problem = "does not fit in 32 bits";
        return std::nullopt;
    }
    std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    // Only negative input can fail here: -2147483649 has a magnitude that passed the check above.
    if (value < minimum) {
        problem = "does not fit in 32 bits";
        return std::nullopt;
    }
    // 4294967295 and -1 both become the bits 0xffffffff, returned as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFF));
}

std::string DwordText(std::int32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << static_cast<std::uint32_t>(value);
    return text.str();
}
