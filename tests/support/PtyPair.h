#pragma once

#include "tests/support/NoCopy.h"

#include <cstdint>
#include <string>
#include <termios.h>
#include <vector>

// A pseudo-terminal standing in for a serial line: the program opens the device end (through a
// COM name), the test reads and writes the other end.
class PtyPair : NoCopy {
public:
    PtyPair();
    ~PtyPair();

    const std::string& DevicePath() const { return devicePath_; }

    // Links <XDG_DATA_HOME>/ulvo/ports/COM<n> to the device end.
    void MapAs(int port) const;

    // The line settings the device end has now. Read through the descriptor the pair keeps, since
    // a port the program holds exclusively refuses a new open to anyone but root.
    termios DeviceSettings() const;

    void Write(const std::vector<std::uint8_t>& bytes) const;
    // Reads what arrives within the time given (stops early once `atLeast` bytes are in).
    std::vector<std::uint8_t> Read(int timeoutMs, std::size_t atLeast = SIZE_MAX) const;
    // Ends the line as an unplugged adapter would.
    void HangUp();

private:
    int master_ = -1;
    int keepSlave_ = -1;
    std::string devicePath_;
};

// Links <XDG_DATA_HOME>/ulvo/ports/COM<n> to any path (a missing device, a file, ...).
void MapComName(int port, const std::string& target);
