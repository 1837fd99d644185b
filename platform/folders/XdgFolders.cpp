/*
 * Finds the per-user base folders from the environment, with the home folder as the fallback, and
 * appends the system's own subfolder. It only builds path strings: no folder is created or checked
 * for existence.
 */
#include "platform/folders/XdgFolders.h"

#include "platform/error/RunTimeError.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// HomeFolder is asked only when the variable is unusable, so an absolute XDG path works even where
// no home is known. With the relative value "data" and HOME=/home/user, DataHome gives
// /home/user/.local/share.
std::string FromVariableOrHome(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (IsAbsolute(value)) {
        return value;
    }
    return HomeFolder() + underHome;
}

} // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) {
        return home;
    }
    // A service started without HOME (a systemd unit, a kiosk session) still has a home in the
    // user database.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no size. The strings of entry live in this buffer, so pw_dir
    // is copied into the result before the buffer goes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && IsAbsolute(found->pw_dir)) {
        return found->pw_dir;
    }
    throw RunTimeError(errors::FileNotFound, "XdgFolders",
                       "No home folder is known for this user: set HOME (or XDG_DATA_HOME and "
                       "XDG_STATE_HOME) to an absolute folder and start the program again.");
}

std::string DataHome() {
    return FromVariableOrHome("XDG_DATA_HOME", "/.local/share");
}

std::string StateHome() {
    return FromVariableOrHome("XDG_STATE_HOME", "/.local/state");
}

std::string ConfigHome() {
    return FromVariableOrHome("XDG_CONFIG_HOME", "/.config");
}

std::string UlvoDataFolder() {
    return DataHome() + "/ulvo";
}

std::string UlvoStateFolder() {
    return StateHome() + "/ulvo";
}

std::string UlvoConfigFolder() {
    return ConfigHome() + "/ulvo";
}

} // namespace platform
