/*
 * Climbs parent by parent until a directory is found, treating lookup errors as absent.
 */
#include "platform/folders/NearestFolder.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::string NearestFolder(std::string path) {
    std::error_code error;
    while (!path.empty() && !std::filesystem::is_directory(path, error)) {
        std::string up = std::filesystem::path(path).parent_path().string();
        // "/" is its own parent, so stop here; relative "a" gives "" and ends the loop.
        if (up == path) {
            return {};
        }
        path = std::move(up);
    }
    return path;
}

} // namespace platform
