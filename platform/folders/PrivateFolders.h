#pragma once

#include <optional>
#include <string>

namespace platform {

// Why a folder could not be made or used: the folder that failed (the one asked for or one of
// its parents), the errno of the call that failed there, and, for a folder that is there but
// cannot be trusted, the one line that says why and what to do.
struct FolderFailure {
    std::string folder;
    int error = 0;
    std::string refusal;

    // "<folder>: cannot create the folder: <reason>", or "<folder> <refusal>": the refusal
    // reads on from the folder's name ("… is a symbolic link …").
    std::string Description() const;
};

// Makes the folder and every missing parent, each private to the user (mode 0700), since the
// system's folders say which devices a user talks to and hold the production records. Parents
// that exist already are left as they are, mode included, and may be links (a moved ~/.local).
// The folder asked for must be the user's own: whoever else can change it could replace or
// redirect the files kept in it. So an existing one that is a symbolic link (ELOOP) or belongs
// to another account (EPERM) is refused, with a refusal line, and the user's own loses what group
// and others may do (one made by hand with 0755 becomes 0700). A path on the way that exists but is no folder
// fails there with ENOTDIR. Returns the failure, or nothing when the folder is there and
// private.
[[nodiscard]] std::optional<FolderFailure> MakePrivateFolders(const std::string& folder);

} // namespace platform
