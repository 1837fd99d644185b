#pragma once

#include <functional>

struct serial_struct;

namespace platform {

// Low-latency mode of a serial device (ASYNC_LOW_LATENCY). USB serial adapters hold received
// bytes back for up to 16 ms by default before passing them on; a download waits for a reply
// after each of its 2057 blocks, so that delay would be paid 2057 times. The mode is set while
// the port is open and put back as it was at close, so other programs find the device as they
// left it.
class LowLatencyMode {
public:
    // How the device's serial information is read (TIOCGSERIAL) and written (TIOCSSERIAL);
    // returns 0 or -1 as ioctl does. Tests hand in their own to see the requests made; an empty
    // function restores the real ioctl.
    using SerialIoctl = std::function<int(int fd, unsigned long request, serial_struct& info)>;
    static void setSerialIoctl(SerialIoctl serialIoctl);

    // Sets the mode on the device open at `fd` when it was off. Does nothing, silently, where
    // the device does not support the requests (a pseudo-terminal) or refuses them.
    void Enter(int fd);
    // Clears the mode again when Enter set it; does nothing otherwise.
    void Leave(int fd);
    // Whether Enter set the mode and Leave has not yet cleared it.
    bool Set() const { return set_; }

private:
    bool set_ = false;
};

} // namespace platform
