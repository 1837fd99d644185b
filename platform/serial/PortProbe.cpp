#include "platform/serial/PortProbe.h"

#include "platform/serial/ComPortMap.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

ProbeResult ProbeComPort(int n) {
    try {
        const std::optional<std::string> device = ComPortMap::DeviceFor(n);
        if (!device) {
            return {PortProbe::Absent, {}};
        }
        // Non-blocking and without becoming the controlling terminal, so a modem line without
        // carrier cannot hold the probe; nothing is written, so no line setting changes.
        const int fd = ::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EACCES || error == EPERM) {
                return {PortProbe::AccessDenied, *device};
            }
            // Another program holding the line exclusively: the port is there, and opening it
            // will say who is in the way.
            if (error == EBUSY) {
                return {PortProbe::Present, *device};
            }
            return {PortProbe::Absent, *device};
        }
        struct stat st {};
        const bool isTerminal = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && ::isatty(fd);
        ::close(fd);
        return {isTerminal ? PortProbe::Present : PortProbe::Absent, *device};
    } catch (...) {
        return {PortProbe::Absent, {}};
    }
}

} // namespace platform
