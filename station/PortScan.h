#pragma once

#include "platform/serial/PortProbe.h"

#include <QString>
#include <vector>

namespace station {

// The ports COM1 to COM16 as the download window lists them: new adapters get their COM names,
// then every name is probed. Ports without a name are left out.
struct PortState {
    int port = 0;
    platform::PortProbe state = platform::PortProbe::Absent;
    QString device;
};

class PortScan {
public:
    static constexpr int HighestPort = 16;

    static std::vector<PortState> Scan();
    // A cheap fingerprint of COM<n> and its device that changes when the adapter is plugged in
    // again or the name is made anew; empty while the device is not there. Opens nothing.
    static QString Identity(int port);
};

} // namespace station
