#include "platform/folders/PrivateFolders.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr mode_t PrivateFolderMode = 0700;

// Checks after EEXIST: stat() follows links, so a link to a folder (a moved ~/.local) counts
// as the folder it names.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "tom (uid 1001)", or the number alone for an account the user database does not know.
std::string Account(uid_t uid) {
    const std::string number = "uid " + std::to_string(uid);
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return std::string(found->pw_name) + " (" + number + ")";
    }
    return number;
}

std::string LinkTarget(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string("?");
}

// The folder asked for, found already there: refused unless it is the user's own, then made
// private. Opened without following a link, so the mode is changed on the folder that was
// checked and nothing else.
std::optional<FolderFailure> MakeOwnFolderPrivate(const std::string& folder) {
    struct stat named {};
    if (::lstat(folder.c_str(), &named) != 0) {
        return FolderFailure{folder, errno, {}};
    }
    if (S_ISLNK(named.st_mode)) {
        return FolderFailure{folder, ELOOP,
                             "is a symbolic link (to " + LinkTarget(folder) +
                                 "), and this folder is used only as a real folder of your own, "
                                 "so that no one can redirect what is kept in it: put the folder "
                                 "itself in the link's place"};
    }
    if (!S_ISDIR(named.st_mode)) {
        return FolderFailure{folder, ENOTDIR, {}};
    }
    if (named.st_uid != ::geteuid()) {
        return FolderFailure{folder, EPERM,
                             "belongs to " + Account(named.st_uid) + ", not to you (uid " +
                                 std::to_string(::geteuid()) +
                                 "), and whoever owns it could replace or redirect what is kept "
                                 "in it: use a folder of your own, or have it given to you "
                                 "(chown)"};
    }
    // Only what others may do is taken away; the user's own bits stay as they are.
    if ((named.st_mode & 077) == 0) {
        return std::nullopt;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return FolderFailure{folder, errno,
                             "cannot be made private (mode 0700): " +
                                 std::string(std::strerror(errno))};
    }
    struct stat opened {};
    int error = 0;
    if (::fstat(fd, &opened) != 0) {
        error = errno;
    } else if (opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
        // Replaced between the look and the open: only someone else could have done that.
        error = EPERM;
    } else if (::fchmod(fd, named.st_mode & 07700) != 0) {
        error = errno;
    }
    ::close(fd);
    if (error != 0) {
        return FolderFailure{folder, error,
                             "cannot be made private (mode 0700): " +
                                 std::string(std::strerror(error))};
    }
    return std::nullopt;
}

} // namespace

std::string FolderFailure::Description() const {
    if (!refusal.empty()) {
        return folder + " " + refusal;
    }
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
        const bool asked = folder.find_first_not_of('/', end) == std::string::npos;
        if (::mkdir(part.c_str(), PrivateFolderMode) == 0) {
            continue;
        }
        const int error = errno;
        if (error != EEXIST) {
            return FolderFailure{part, error, {}};
        }
        if (asked) {
            return MakeOwnFolderPrivate(part);
        }
        if (!IsFolder(part)) {
            return FolderFailure{part, ENOTDIR, {}};
        }
    }
    return std::nullopt;
}

} // namespace platform
