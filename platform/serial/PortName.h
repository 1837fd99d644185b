#pragma once

#include <optional>
#include <string>

namespace platform {

// A port as a command line names it: a COM name ("COM3", any case), or the address of a
// network port ("tcp://HOST:PORT", "rfc2217://HOST:PORT") reached without a COM name.
struct PortName {
    // 1 to 255 for a COM name; 0 for an address.
    int com = 0;
    // The network address; empty for a COM name.
    std::string address;
    // "COM3" (upper case) or the address as written: what lines and records call the port.
    std::string text;

    // None for anything else, "COM03" and "COM0" included.
    static std::optional<PortName> Parse(const std::string& text);
    // The line for a text Parse refuses, saying what a port name looks like.
    static std::string Refusal(const std::string& text);
};

} // namespace platform
