#pragma once

// How the store compares names, for everyone who must compare them the same way.

#include <string>
#include <string_view>

namespace platform::reg {

// ASCII letters fold to upper case; every other byte, including those above 0x7F, stands for
// itself. So "_" sorts after "Z", and the result never depends on the process's locale.
inline constexpr char FoldChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string FoldName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = FoldChar(c);
    }
    return folded;
}

} // namespace platform::reg
