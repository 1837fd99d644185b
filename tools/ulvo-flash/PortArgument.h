#pragma once

#include <string>

// One port on ulvo-flash's command line, with the unit on it where one is named:
// "COM3=SN-0042", "rfc2217://bench7:3001=SN-0044", or the port alone. Neither a COM name nor a
// network address holds "=", so the port is everything before the first one and the unit
// everything after it ("COM3=A=B" is the unit "A=B").
struct PortArgument {
    std::string port; // as given until CheckPorts names it as lines and records do ("COM3")
    std::string unit; // the unit's serial number; empty when none was named

    // Throws std::invalid_argument with one line for a "=" with no unit after it and for a
    // unit that is no serial number (UnitSerial); the port is checked later, with the others.
    static PortArgument Parse(const std::string& text);
};
