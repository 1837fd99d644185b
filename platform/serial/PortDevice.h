#pragma once

#include <string>

namespace platform {

// What a port stands for, as a record and a worker's start line tell it: the device file behind
// it, the stable name of that device under /dev/serial/by-id where there is one (an adapter's
// make and serial number, so a record says which adapter it went through even when the ttyUSB
// number moves), and the slot when its COM name is pinned to one (see SlotPinning).
struct PortDevice {
    // "/dev/ttyUSB0", or a network port's address; empty when the COM name does not exist.
    std::string device;
    // "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", or empty.
    std::string device_id;
    // The /dev/serial/by-path name of the socket the COM name is pinned to
    // ("pci-0000:00:14.0-usb-0:1.2:1.0-port0"), or empty when it is not pinned.
    std::string slot;
};

} // namespace platform
