#pragma once

// Hex text as the record readers and the registry file format both read it.

namespace platform {

// 0-15 for a hex digit in either case, -1 for anything else. ASCII only, so the answer never
// depends on the process's locale.
inline constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace platform
