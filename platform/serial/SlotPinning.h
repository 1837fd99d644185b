#pragma once

#include "platform/serial/SlotPin.h"

#include <vector>

namespace platform {

// Pins COM names to slots. A slot is a physical position, a socket of a USB hub or fixture,
// named by its /dev/serial/by-path link. Identical adapters without a serial number share one
// by-id name, so a COM name that follows the adapter may land on the wrong board; a COM name
// whose link points at the by-path link follows the socket instead: whatever adapter is plugged
// in there later is the same COM name, and with the socket empty the name's adapter is absent.
class SlotPinning {
public:
    // Points COM<n>'s link at the by-path link of the device it leads to now. The new link
    // replaces the old one in one step (made beside it, renamed over it), so no program ever
    // finds the name missing. A port without a by-path link is left as it is.
    static SlotPin Pin(int port);
    // Every COM name the port listing shows (COM1 to COM<ComNameRange::Highest()>), adapters seen
    // for the first time numbered first (see ComPortMap::AssignNewDevices). Ports without a COM
    // name are left out.
    static std::vector<SlotPin> PinListed();
};

} // namespace platform
