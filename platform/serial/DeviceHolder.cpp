#include "platform/serial/DeviceHolder.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// A /proc entry that names a process: all digits.
std::optional<pid_t> PidOf(const char* name) {
    char* end = nullptr;
    const long pid = std::strtol(name, &end, 10);
    if (end == name || *end != '\0' || pid <= 0) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

bool HasOpen(const std::string& fdDir, const struct stat& device) {
    const Dir fds(::opendir(fdDir.c_str()));
    if (!fds) {
        // Another user's process: its open files are hidden from us.
        return false;
    }
    while (const dirent* entry = ::readdir(fds.get())) {
        struct stat st {};
        // stat follows the descriptor's link to the file it has open, whatever path it was
        // opened by (a by-id link, the node itself).
        if (entry->d_name[0] != '.' && ::stat((fdDir + "/" + entry->d_name).c_str(), &st) == 0 &&
            st.st_dev == device.st_dev && st.st_ino == device.st_ino) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<DeviceHolder> DeviceHolder::Of(const std::string& device,
                                             const std::string& procRoot) {
    struct stat target {};
    if (::stat(device.c_str(), &target) != 0) {
        return std::nullopt;
    }
    const Dir proc(::opendir(procRoot.c_str()));
    if (!proc) {
        return std::nullopt;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc.get())) {
        const std::optional<pid_t> pid = PidOf(entry->d_name);
        if (!pid || *pid == self) {
            continue;
        }
        const std::string processDir = procRoot + "/" + entry->d_name;
        if (!HasOpen(processDir + "/fd", target)) {
            continue;
        }
        std::string program;
        std::ifstream comm(processDir + "/comm");
        std::getline(comm, program);
        return DeviceHolder{*pid, program};
    }
    return std::nullopt;
}

} // namespace platform
