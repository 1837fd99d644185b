#pragma once

#include <string>

namespace platform {

// The stable names udev gives serial devices under /dev/serial: by-id names an adapter (make,
// model, serial number) wherever it is plugged in; by-path names the socket it is plugged into
// (a port of a hub or fixture), whatever adapter is in it. Identical adapters without a serial
// number share one by-id name; the by-path name of each socket is its own.
//
// Tests build a tree of their own (by-id and by-path links to pseudo-terminals) and name its
// folder in ULVO_SERIAL_LINKS. The variable is read at every use, so the programs a test starts
// (ulvo-flash and its workers) see the same tree.
class SerialLinks {
public:
    static constexpr const char* FolderVariable = "ULVO_SERIAL_LINKS";

    // "/dev/serial", or the folder the variable names.
    static std::string Folder();
    static std::string ByIdFolder();
    static std::string ByPathFolder();

    // The file name of the link under by-id (by-path) that leads to the same device node as
    // `device` (any path to it, links followed), or empty when there is none or the device is
    // not there. Where several links lead to it (udev writes a socket's name in two forms),
    // the first by name.
    static std::string ByIdNameOf(const std::string& device);
    static std::string ByPathNameOf(const std::string& device);

    // The slot a COM name's target names: the link's file name when `target` is a link in the
    // by-path folder (whether or not an adapter is plugged in there now), else empty.
    static std::string SlotNamed(const std::string& target);
    // Whether `target` is a link in the by-id folder.
    static bool IsByIdLink(const std::string& target);
};

} // namespace platform
