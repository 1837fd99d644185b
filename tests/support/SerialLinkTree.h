#pragma once

#include "tests/support/NoCopy.h"

#include <QTemporaryDir>
#include <optional>
#include <string>

// A /dev/serial of the test's own, in a temporary folder named in ULVO_SERIAL_LINKS for as long
// as it lives (and so seen by every program the test starts): by-id links name adapters,
// by-path links name sockets, each leading to a device node such as a pseudo-terminal, as udev
// makes them: relative to their folder.
class SerialLinkTree : NoCopy {
public:
    SerialLinkTree();
    ~SerialLinkTree();

    std::string Folder() const;
    // Plugs `device` in as the adapter `byId` into the socket `byPath` (either may be empty:
    // no such link), replacing whatever those names led to before.
    void Plug(const std::string& device, const std::string& byId, const std::string& byPath);
    // Takes the adapter out of socket `byPath`: udev removes the socket's link.
    void Unplug(const std::string& byPath);
    // The path of a socket's link, as a pinned COM name points at it.
    std::string SocketPath(const std::string& byPath) const;

private:
    void Link(const std::string& folder, const std::string& name, const std::string& device);

    QTemporaryDir dir_;
    std::optional<std::string> previous_;
};
