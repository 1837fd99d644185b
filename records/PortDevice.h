#pragma once

#include <string>

// What a COM name stands for, for the records: the device file behind it and the stable name
// of that device under /dev/serial/by-id where there is one (an adapter's make and serial
// number, so a record says which adapter it went through even when the ttyUSB number moves).
struct PortDevice {
    std::string device;    // "/dev/ttyUSB0"; empty when the COM name does not exist
    std::string device_id; // "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", or empty
};

PortDevice DescribePort(int port);
// The same for a port name (see platform::PortName): a network port named by its address, or
// a COM name that stands for one, has the address as its device and no stable name.
PortDevice DescribePort(const std::string& portName);

