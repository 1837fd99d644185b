#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What the program knows about itself: its name, its version from the build, and the resources
// the build embedded in it.
class ProgramInfo {
public:
    static std::string Title();
    static int Major();
    static int Minor();
    static int Revision();
    // "Major.Minor.Revision", as every program gives it.
    static std::string Version();

    // Binary resource by type and number ("BINARY", 101). Raises RunTimeError when missing.
    static std::vector<std::uint8_t> LoadResData(int number, const std::string& type);
    // Text resource by number (1001). Raises RunTimeError when missing.
    static std::string LoadResString(int number);
};

} // namespace platform
