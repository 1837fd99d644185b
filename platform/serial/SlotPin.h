#pragma once

#include <string>

namespace platform {

// What pinning did to one COM name (see SlotPinning).
enum class SlotPinKind {
    // The COM name now leads to its slot's by-path link.
    Pinned,
    // It led there already.
    AlreadyPinned,
    // No such COM name.
    NoComName,
    // The COM name stands for a network port, which has no socket.
    NetworkPort,
    // The COM name leads nowhere now (an adapter unplugged): its socket cannot be known.
    AdapterAbsent,
    // The device has no by-path link (a pseudo-terminal, a built-in port, a device udev gave
    // none).
    NoSlot,
    // The link could not be rewritten.
    Failed,
};

// One COM name after pinning, and the one line that tells it.
struct SlotPin {
    int port = 0;
    SlotPinKind kind = SlotPinKind::NoComName;
    // The by-path name of the slot ("pci-0000:00:14.0-usb-0:1.2:1.0-port0") when pinned.
    std::string slot;
    // The adapter in the slot now: its by-id name, else its device path; empty for an empty
    // socket.
    std::string adapter;
    // What the COM name led to: the device (resolved), the network address, or the dangling
    // target of an absent adapter.
    std::string device;
    // Why the link could not be rewritten (Failed), or the COM name's path (NoComName).
    std::string detail;

    // Pinned, or pinned before.
    bool Ok() const { return kind == SlotPinKind::Pinned || kind == SlotPinKind::AlreadyPinned; }
    // "COM3: pinned to slot pci-…-port0 (adapter usb-FTDI_…-if00-port0)",
    // "COM5: not pinned: no /dev/serial/by-path link for /dev/pts/7".
    std::string Line() const;
};

} // namespace platform
