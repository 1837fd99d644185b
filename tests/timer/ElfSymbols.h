#pragma once

#include <set>
#include <string>
#include <vector>

// Reads a 64-bit ELF file's dynamic section the way the loader sees it: the global symbols it
// defines (what nm -D --defined-only lists) and the libraries it needs (DT_NEEDED).
struct ElfSymbols {
    std::set<std::string> definedGlobals;
    std::vector<std::string> needed;

    // Throws std::runtime_error when the file is not a readable 64-bit ELF file.
    static ElfSymbols Read(const std::string& path);
};
