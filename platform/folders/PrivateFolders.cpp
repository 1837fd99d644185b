#include "platform/folders/PrivateFolders.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace platform {
namespace {

constexpr mode_t PrivateFolderMode = 0700;

// Checks after EEXIST: stat() follows links, so a link to a folder (a moved ~/.local) counts
// as the folder it names.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string FolderFailure::Description() const {
    return folder + ": cannot create the folder: " + std::strerror(error);
}

std::optional<FolderFailure> MakePrivateFolders(const std::string& folder) {
    // Each step ends at a slash or at the end; a leading slash and doubled or trailing slashes
    // give no folder of their own.
    for (std::size_t end = 1; end <= folder.size(); ++end) {
        if (end < folder.size() && folder[end] != '/') {
            continue;
        }
        if (folder[end - 1] == '/') {
            continue;
        }
        const std::string part = folder.substr(0, end);
        if (::mkdir(part.c_str(), PrivateFolderMode) == 0) {
            continue;
        }
        const int error = errno;
        if (error != EEXIST) {
            return FolderFailure{part, error};
        }
        if (!IsFolder(part)) {
            return FolderFailure{part, ENOTDIR};
        }
    }
    return std::nullopt;
}

} // namespace platform
