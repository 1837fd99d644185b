#pragma once

#include <string>

namespace platform {

enum class PortProbe { Absent, Present, AccessDenied };

struct ProbeResult {
    PortProbe state;
    std::string device; // the device behind the COM name, empty when there is no name
};

// Tells whether port COM<n> can be opened: opens its device and closes it again at once without
// touching any line setting. Never throws; every failure to open counts as an absent port, except
// a refused permission, which is reported so the technician can be told the fix.
ProbeResult ProbeComPort(int n);

} // namespace platform
