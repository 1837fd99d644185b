#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// What a user who may not open a device can do about it, from who the device belongs to:
// "add your user to the 'dialout' group and log in again" where the device's group may read
// and write it, or, where the group is root or may not, that the device is not meant for users
// and a udev rule from the administrator is the way. Ends without a full stop.
std::string AccessHint(const std::string& device);

// The same from stat results: the device's group, its mode, and the group's name from the group
// database (empty when it has none).
std::string AccessHintFor(gid_t group, mode_t mode, const std::string& groupName);

} // namespace platform
