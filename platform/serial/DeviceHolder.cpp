#include "platform/serial/DeviceHolder.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// The kernel's numbers for the two ends of a pseudo-terminal: the device ends are /dev/pts/N
// on majors 136 to 143, the far ends all open /dev/ptmx (5, 2).
constexpr unsigned PtySlaveFirstMajor = 136;
constexpr unsigned PtySlaveMajors = 8;
constexpr unsigned PtyMinorsPerMajor = 256;
const dev_t PtyMaster = makedev(5, 2);

// The pseudo-terminal's number N for its device end /dev/pts/N; none for any other device.
std::optional<long> PtyIndexOf(const struct stat& device) {
    if (!S_ISCHR(device.st_mode)) {
        return std::nullopt;
    }
    const unsigned majorNumber = major(device.st_rdev);
    if (majorNumber < PtySlaveFirstMajor || majorNumber >= PtySlaveFirstMajor + PtySlaveMajors) {
        return std::nullopt;
    }
    return static_cast<long>((majorNumber - PtySlaveFirstMajor) * PtyMinorsPerMajor +
                             minor(device.st_rdev));
}

// The pseudo-terminal a far-end descriptor belongs to, from its fdinfo ("tty-index:").
std::optional<long> TtyIndexOf(const std::string& fdinfo) {
    std::ifstream info(fdinfo);
    std::string key;
    while (info >> key) {
        if (key == "tty-index:") {
            long index = -1;
            if (info >> index) {
                return index;
            }
            return std::nullopt;
        }
        std::getline(info, key);
    }
    return std::nullopt;
}

struct OpenFiles {
    // Has the device open.
    bool device = false;
    // Has the far end of the device's pseudo-terminal open too.
    bool farEnd = false;
};

OpenFiles OpenIn(const std::string& processDir, const struct stat& device,
                 const std::optional<long>& ptyIndex) {
    OpenFiles found;
    const std::string fdDir = processDir + "/fd";
    const Dir fds(::opendir(fdDir.c_str()));
    if (!fds) {
        // Another user's process: its open files are hidden from us.
        return found;
    }
    while (const dirent* entry = ::readdir(fds.get())) {
        struct stat st {};
        // stat follows the descriptor's link to the file it has open, whatever path it was
        // opened by (a by-id link, the node itself).
        if (entry->d_name[0] == '.' || ::stat((fdDir + "/" + entry->d_name).c_str(), &st) != 0) {
            continue;
        }
        if (st.st_dev == device.st_dev && st.st_ino == device.st_ino) {
            found.device = true;
        } else if (ptyIndex && S_ISCHR(st.st_mode) && st.st_rdev == PtyMaster &&
                   TtyIndexOf(processDir + "/fdinfo/" + entry->d_name) == ptyIndex) {
            found.farEnd = true;
        }
    }
    return found;
}

DeviceHolder Named(pid_t pid, const std::string& processDir) {
    std::string program;
    std::ifstream comm(processDir + "/comm");
    std::getline(comm, program);
    return DeviceHolder{pid, program};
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
    const std::optional<long> ptyIndex = PtyIndexOf(target);
    std::optional<DeviceHolder> farEnd;
    while (const dirent* entry = ::readdir(proc.get())) {
        const std::optional<pid_t> pid = PidOf(entry->d_name);
        if (!pid || *pid == self) {
            continue;
        }
        const std::string processDir = procRoot + "/" + entry->d_name;
        const OpenFiles open = OpenIn(processDir, target, ptyIndex);
        if (!open.device) {
            continue;
        }
        // The program on the far end of a pseudo-terminal (a virtual controller) often keeps
        // the device end open as well, so the line stays up between its peer's opens; it is
        // the line, not the program in the way, unless no other program has the device open.
        if (open.farEnd) {
            if (!farEnd) {
                farEnd = Named(*pid, processDir);
            }
            continue;
        }
        return Named(*pid, processDir);
    }
    return farEnd;
}

} // namespace platform
