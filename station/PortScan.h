#pragma once

#include "platform/serial/PortListing.h"

#include <QString>

namespace station {

// The station's watch on its ports; which ports there are and what is wrong with them comes
// from the one port listing (platform::PortListing).
class PortScan {
public:
    // A cheap fingerprint of COM<n> and its device that changes when the adapter is plugged in
    // again or the name is made anew; empty while the device is not there. Opens nothing.
    static QString Identity(int port);
};

} // namespace station
