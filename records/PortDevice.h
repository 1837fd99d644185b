#pragma once

#include <string>

// What a COM name stands for, for the records: the device file behind it, the stable name of
// that device under /dev/serial/by-id where there is one (an adapter's make and serial number,
// so a record says which adapter it went through even when the ttyUSB number moves), and the
// slot when the COM name is pinned to one (see platform::SlotPinning).
struct PortDevice {
    std::string device;    // "/dev/ttyUSB0"; empty when the COM name does not exist
    std::string device_id; // "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", or empty
    // The /dev/serial/by-path name of the socket the COM name is pinned to
    // ("pci-0000:00:14.0-usb-0:1.2:1.0-port0"), or empty when it is not pinned.
    std::string slot;
};

// For a pinned COM name, `device` and `device_id` are those of the adapter in the slot now.
PortDevice DescribePort(int port);
// The same for a port name (see platform::PortName): a network port named by its address, or
// a COM name that stands for one, has the address as its device and no stable name or slot.
PortDevice DescribePort(const std::string& portName);
