#pragma once

#include <string>

namespace platform {

// What opening a serial device node says about it, decoded from errno in this one place for the
// serial control, the port probe and the COM name layer (as Qt decodes errno once in its serial
// module and hands out an enum).
enum class DeviceState {
    // Opened, and a terminal.
    Terminal,
    // Opened, but a plain file, a folder's node or another device that is no terminal.
    NotTerminal,
    // ENOENT, ENODEV: the node is not there (an adapter unplugged, a stale name).
    Missing,
    // EIO, ENXIO: the node exists without hardware behind it (a legacy ttyS without a UART).
    NoHardware,
    // EACCES, EPERM: the user may not open it.
    AccessDenied,
    // EBUSY: another program holds it exclusively (TIOCEXCL).
    Busy,
    // Any other errno, kept in DeviceCheck::error.
    OpenFailed,
    // A COM name's target written as a network address ("scheme://...") that names no network
    // port the program can reach: another scheme, no host, no port number.
    BadAddress,
};

struct DeviceCheck {
    DeviceState state = DeviceState::OpenFailed;
    // The errno of the failed open; 0 when it opened.
    int error = 0;

    // Opens the device read-write, non-blocking, without becoming its controlling terminal and
    // closed on exec, looks whether it is a terminal, and closes it again at once. Nothing is
    // written and no line setting changes, and a modem line without carrier cannot hold it.
    static DeviceCheck Of(const std::string& device);
};

} // namespace platform
