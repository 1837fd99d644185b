#include "platform/serial/LowLatencyMode.h"

#include "platform/serial/SerialLog.h"

#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace platform {
namespace {

int RealSerialIoctl(int fd, unsigned long request, serial_struct& info) {
    return ::ioctl(fd, request, &info);
}

LowLatencyMode::SerialIoctl& CurrentIoctl() {
    static LowLatencyMode::SerialIoctl current = RealSerialIoctl;
    return current;
}

} // namespace

void LowLatencyMode::setSerialIoctl(SerialIoctl serialIoctl) {
    CurrentIoctl() = serialIoctl ? std::move(serialIoctl) : SerialIoctl(RealSerialIoctl);
}

void LowLatencyMode::Enter(int fd) {
    set_ = false;
    serial_struct info{};
    if (fd < 0 || CurrentIoctl()(fd, TIOCGSERIAL, info) != 0) {
        // A pseudo-terminal and many other devices have no serial information at all.
        return;
    }
    if (info.flags & ASYNC_LOW_LATENCY) {
        return;
    }
    info.flags |= ASYNC_LOW_LATENCY;
    if (CurrentIoctl()(fd, TIOCSSERIAL, info) != 0) {
        qCDebug(lcSerial, "low-latency mode refused: %s", std::strerror(errno));
        return;
    }
    set_ = true;
}

void LowLatencyMode::Leave(int fd) {
    if (!set_) {
        return;
    }
    set_ = false;
    // Read again and clear only the one flag, so whatever else changed since Enter stays.
    serial_struct info{};
    if (fd < 0 || CurrentIoctl()(fd, TIOCGSERIAL, info) != 0) {
        return;
    }
    info.flags &= ~ASYNC_LOW_LATENCY;
    if (CurrentIoctl()(fd, TIOCSSERIAL, info) != 0) {
        qCDebug(lcSerial, "low-latency mode not cleared: %s", std::strerror(errno));
    }
}

} // namespace platform
