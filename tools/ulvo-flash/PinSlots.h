#pragma once

#include <vector>

// ulvo-flash --pin-slots: pins each COM name given, or every listed one when none is, to its
// slot (platform::SlotPinning) and prints one line per port. Returns the exit status: 0 when
// every port is pinned, 1 when any is not, 2 when there is no COM name to pin.
int PinSlots(const std::vector<int>& ports);
