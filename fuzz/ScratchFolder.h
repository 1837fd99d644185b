#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// A private folder for a fuzz program's registry store and files, made the program's data and
// state folders so the user's are never touched. It lies in memory (/dev/shm) where the machine
// has that, since a store or file written on disk at every input costs more than the input's
// own work; it is removed when the program ends normally.
inline void UseScratchFolder() {
    static std::string folder;
    for (const char* parent : {"/dev/shm", "/tmp"}) {
        std::string pattern = std::string(parent) + "/ulvo-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            folder = pattern;
            break;
        }
    }
    if (folder.empty()) {
        std::abort();
    }
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}
