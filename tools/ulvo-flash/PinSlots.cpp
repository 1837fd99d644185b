/*
 * Pins either the ports given or, for an empty list, whatever the listing offers, then prints
 * every outcome and folds them into one exit status. One port that cannot be pinned does not keep
 * the others from being tried.
 */
#include "tools/ulvo-flash/PinSlots.h"

#include "platform/serial/ComPortMap.h"
#include "platform/serial/SlotPinning.h"
#include "worker/ExitStatus.h"

#include <algorithm>
#include <cstdio>

int PinSlots(const std::vector<int>& ports) {
    std::vector<platform::SlotPin> pins;
    if (ports.empty()) {
        pins = platform::SlotPinning::PinListed();
        if (pins.empty()) {
            std::fprintf(stderr,
                         "ulvo-flash: no COM name to pin: connect the adapters, or map them in "
                         "%s.\n",
                         platform::ComPortMap::PortsDir().c_str());
            return exit_status::SetUpError;
        }
    } else {
        for (const int port : ports) {
            pins.push_back(platform::SlotPinning::Pin(port));
        }
    }
    for (const platform::SlotPin& pin : pins) {
        std::printf("%s\n", pin.Line().c_str());
    }
    // The list is never empty here, which matters because all_of is true for an empty one and
    // would report success with nothing pinned.
    const bool everyPortPinned = std::all_of(pins.begin(), pins.end(),
                                             [](const platform::SlotPin& pin) { return pin.Ok(); });
    return everyPortPinned ? exit_status::Completed : exit_status::Failed;
}
