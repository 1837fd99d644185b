/*
 * Turns a device's group and mode into advice for a user who cannot open it. AccessHint looks both
 * up and leaves the decision to AccessHintFor, which works from its arguments alone; when the
 * device cannot be examined, the usual group is suggested instead.
 */
#include "platform/serial/AccessHint.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Serial devices belong to this group on Debian and its relatives; the hint names it when the
// device itself cannot be looked at.
const char* const UsualSerialGroup = "dialout";

// Empty when the group has no entry or the lookup fails. sysconf may answer -1 for no fixed limit,
// hence the fallback size.
std::string GroupName(gid_t gid) {
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return {};
}

} // namespace

std::string AccessHintFor(gid_t group, mode_t mode, const std::string& groupName) {
    const std::string name = "'" + (groupName.empty() ? std::to_string(group) : groupName) + "'";
    const std::string notForUsers =
        ", so it is not meant for users: ask the administrator for a udev rule that gives your "
        "user access";
    if (group == 0) {
        return "the device belongs to the group " + name + notForUsers;
    }
    const mode_t groupReadWrite = S_IRGRP | S_IWGRP;
    // Both bits are needed: mode 0640 leaves 0040 of 0060, so joining the group would not help.
    if ((mode & groupReadWrite) != groupReadWrite) {
        return "the device's group " + name + " may not read and write it" + notForUsers;
    }
    return "add your user to the " + name + " group and log in again";
}

std::string AccessHint(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        return "add your user to the '" + std::string(UsualSerialGroup) +
               "' group and log in again";
    }
    return AccessHintFor(st.st_gid, st.st_mode, GroupName(st.st_gid));
}

} // namespace platform
