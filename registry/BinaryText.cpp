/*
 * Converts between raw bytes and hex text one digit at a time. The conversion refuses nothing, so
 * a caller who wants bad digits reported asks IsHex first.
 */
#include "registry/BinaryText.h"

#include "platform/toolkit/HexDigit.h"
#include "registry/RegText.h"

namespace bintext {

using platform::HexDigit;

std::string BytesOf(const std::string& digits) {
    std::size_t pairs = digits.size() / 2;
    if (digits.size() % 2 == 1 && pairs % 2 == 1) {
        ++pairs;
    }
    std::string bytes;
    bytes.reserve(pairs);
    // With "1FA", pairs is 2: "1F" gives the byte 0x1F, then substr returns just "A", which gives
    // 0x0A.
    for (std::size_t i = 0; i < pairs; ++i) {
        std::string piece = digits.substr(2 * i, 2);
        unsigned value = 0;
        for (char c : piece) {
            int digit = HexDigit(c);
            if (digit < 0) {
                // Any other character ends the pair with the value so far: "1G" gives 0x01 and
                // "G1" gives 0x00.
                break;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

std::string HexOf(const std::string& bytes) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 3);
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up.
    for (unsigned char c : bytes) {
        hex.push_back(' ');
        hex.push_back(Digits[c >> 4]);
        hex.push_back(Digits[c & 0x0F]);
    }
    return hex;
}

bool IsHex(const std::string& text) {
    const std::string digits = regtext::RemoveChar(text, ' ');
    if (digits.empty()) {
        return false;
    }
    for (char c : digits) {
        if (HexDigit(c) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace bintext
