#include "sim/ComNameLink.h"

#include "platform/folders/PrivateFolders.h"
#include "platform/folders/XdgFolders.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

int ComNameLink::Number(const std::string& comName, int highest) {
    // The programs list COM1 to their highest only; a higher number would never be seen.
    const std::string use =
        "bad port name \"" + comName + "\": use COM1 to COM" + std::to_string(highest);
    if (comName.size() < 4 || comName.compare(0, 3, "COM") != 0) {
        throw std::runtime_error(use);
    }
    int n = 0;
    for (std::size_t i = 3; i < comName.size(); ++i) {
        if (comName[i] < '0' || comName[i] > '9' || n > MostHighest) {
            throw std::runtime_error(use);
        }
        n = n * 10 + (comName[i] - '0');
    }
    if (n < 1 || n > highest || comName[3] == '0') {
        throw std::runtime_error(use);
    }
    return n;
}

namespace {

std::string ReadLink(const std::string& path) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(path, ec);
    return ec ? std::string() : target.string();
}

} // namespace

std::string ComNameLink::PortsDir() {
    return platform::UlvoDataFolder() + "/ports";
}

ComNameLink::ComNameLink(const std::string& comName, const std::string& devicePath, bool force,
                         int highest)
    : device_(devicePath) {
    Number(comName, highest);
    const std::string dir = PortsDir();
    if (const auto failure = platform::MakePrivateFolders(dir)) {
        throw std::runtime_error(!failure->refusal.empty()
                                     ? "the COM name folder " + failure->Description()
                                     : "cannot create the COM name folder " + dir + ": " +
                                           std::strerror(failure->error));
    }
    const std::string path = dir + "/" + comName;

    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            if (!force) {
                throw std::runtime_error(path + " exists and is not a COM name link; remove it, "
                                                "choose another --port, or pass --force");
            }
        } else if (struct stat target{}; ::stat(path.c_str(), &target) == 0 && !force) {
            throw std::runtime_error(comName + " is already mapped to " + ReadLink(path) +
                                     ", which exists; choose another --port, or pass --force "
                                     "to take the name over");
        }
        // Otherwise a stale link to a device that has gone: replaced below.
    }

    // Make the link beside its final name and rename it into place, so the program never
    // sees the name missing or half-made.
    const std::string temp = path + ".new." + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(devicePath.c_str(), temp.c_str()) != 0) {
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(err));
    }
    path_ = path;
}

ComNameLink::~ComNameLink() {
    Remove();
}

void ComNameLink::Remove() {
    if (path_.empty()) {
        return;
    }
    // Someone may have mapped the name to another device since; leave theirs alone.
    if (ReadLink(path_) == device_) {
        ::unlink(path_.c_str());
    }
    path_.clear();
}

} // namespace sim
