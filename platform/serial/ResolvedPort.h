#pragma once

#include "platform/serial/PortDevice.h"
#include "platform/serial/PortName.h"

#include <optional>
#include <string>

namespace platform {

// A port as one look-up found it: its name, what its COM name led to then, and the device that
// is. A download names its device from this value and its link opens this target, so the device
// a worker's start line and a record name is the one the download went to, even when the COM
// name is re-pointed in between.
struct ResolvedPort {
    PortName name;
    // What the COM name led to, as ComPortMap::TargetFor hands it out (a device path, or a
    // network address as written), or the address a port was named by; none when there is no
    // such COM name.
    std::optional<std::string> target;
    // For a pinned COM name, the adapter in the slot at the look-up.
    PortDevice device;

    // The one look-up of a port: reads its COM name once. A network port named by its address,
    // or a COM name that stands for one, has the address as its device and no stable name or
    // slot.
    static ResolvedPort Of(const PortName& name);
    // The same for COM<n>.
    static ResolvedPort Of(int com);
};

} // namespace platform
