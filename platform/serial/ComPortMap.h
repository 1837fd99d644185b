#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// COM names on Linux: ${XDG_DATA_HOME:-$HOME/.local/share}/ulvo/ports/COM<n> is a symbolic link
// to what carries port n: a serial device, or a link text of the form "scheme://..." that names
// no file (PortFactory decides what it stands for). Anyone may create such a link by hand; new
// adapters get one automatically, and keep it, so an adapter keeps its number across runs.
class ComPortMap {
public:
    // The folder holding the COM names (not created by this call).
    static std::string PortsDir();
    // Path of the link COM<n> itself.
    static std::string LinkPath(int n);
    // What the link COM<n> leads to, or none when there is no such name: a device path (made
    // absolute, one level resolved), or a text meant as a network address (NetworkAddress::
    // IsAddressLike: "scheme://...", mistyped ones included) exactly as written. A dangling
    // link still yields its target: the adapter is unplugged.
    static std::optional<std::string> TargetFor(int n);

    // The numbers of the COM names in the folder, lowest first: entries named as a command line
    // names a port ("COM17"; not "COM03" or "com3"), whatever they lead to.
    static std::vector<int> MappedNumbers();

    // Gives every serial device that has no COM name yet the lowest free number, linking to its
    // /dev/serial/by-id path where there is one. Phantom UARTs (a node that fails to open with
    // EIO or ENXIO) get none; a device the user may not open (EACCES) is real and gets one.
    static void AssignNewDevices();

    // Automatic numbering is off when this program's setting says so (tests switch it off, so
    // the machine's own devices are never looked at) or when the environment variable
    // ULVO_AUTO_COM is 0 (also: off, no, false). The variable reaches every process a program
    // starts, so a test or a script can run ulvo-flash --all, ulvo-station or the window without
    // any of them numbering, probing or opening the machine's own serial devices.
    static constexpr const char* AutoNumberingVariable = "ULVO_AUTO_COM";
    static void setAutoNumbering(bool on);
    static bool AutoNumbering();
    // Where AssignNewDevices learns of devices: by default Qt's port enumeration (system
    // locations such as /dev/ttyUSB0). Tests hand in pseudo-terminals; an empty function
    // restores the default.
    static void setDeviceSource(std::function<std::vector<std::string>()> source);

private:
    static bool EnsurePortsDir();
};

} // namespace platform
