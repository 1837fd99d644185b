#pragma once

#include <optional>
#include <string>

namespace platform {

// Why a folder could not be made: the folder that failed (the one asked for or one of its
// parents) and the errno of the call that failed there.
struct FolderFailure {
    std::string folder;
    int error = 0;

    // "<folder>: cannot create the folder: <reason>"
    std::string Description() const;
};

// Makes the folder and every missing parent, each private to the user (mode 0700), since the
// system's folders say which devices a user talks to and hold the production records. Folders
// that exist already are left as they are, mode included. A path on the way that exists but is
// no folder fails there with ENOTDIR. Returns the failure, or nothing when the folder is there.
[[nodiscard]] std::optional<FolderFailure> MakePrivateFolders(const std::string& folder);

} // namespace platform
