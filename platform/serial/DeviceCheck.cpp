/*
 * Opens a device node once, briefly, and turns the outcome into a DeviceState: a failed open is
 * classified by its errno, a successful one by whether the descriptor is a terminal.
 */
#include "platform/serial/DeviceCheck.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

DeviceState StateOfErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
        return DeviceState::Missing;
    case EIO:
    case ENXIO:
        return DeviceState::NoHardware;
    case EACCES:
    case EPERM:
        return DeviceState::AccessDenied;
    case EBUSY:
        return DeviceState::Busy;
    default:
        return DeviceState::OpenFailed;
    }
}

} // namespace

DeviceCheck DeviceCheck::Of(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return {StateOfErrno(error), error};
    }
    const bool terminal = ::isatty(fd);
    ::close(fd);
    // isatty sets errno for a non-terminal, but the open itself succeeded, so error stays 0.
    return {terminal ? DeviceState::Terminal : DeviceState::NotTerminal, 0};
}

} // namespace platform
