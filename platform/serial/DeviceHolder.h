#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// A process that has a device open, as /proc shows it.
struct DeviceHolder {
    pid_t pid = 0;
    // The program's name as the kernel keeps it (/proc/<pid>/comm, at most 15 characters).
    std::string program;

    // The first process other than this one that has the device open, passing over a process
    // that also holds the far end of the device's pseudo-terminal while another one has the
    // device open. Only processes whose open files this user may look at are seen (their own,
    // or all of them for root); none when no such process holds the device. `procRoot` is
    // /proc; tests may point elsewhere.
    static std::optional<DeviceHolder> Of(const std::string& device,
                                          const std::string& procRoot = "/proc");
};

} // namespace platform
