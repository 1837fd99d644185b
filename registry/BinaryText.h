#pragma once

#include <string>

// Binary values as clsRegistryAccess writes and shows them: hex digit pairs, blanks allowed.
namespace bintext {

// The bytes that the hex digits of `digits` (blanks already removed) name. An odd count of
// digits converts half the length rounded to the even neighbour: a lone last digit becomes a
// byte of its own after 1, 3, 5... whole pairs and is dropped after 0, 2, 4...
std::string BytesOf(const std::string& digits);
// " 1F AB 00": each byte as a blank and two upper-case hex digits.
std::string HexOf(const std::string& bytes);
// Whether the text holds at least one hex digit and nothing else but blanks.
bool IsHex(const std::string& text);

} // namespace bintext
