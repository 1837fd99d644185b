#pragma once

#include <QString>

namespace platform {

// What a watch on the ports looks at to see an adapter plugged in again.
class PortIdentity {
public:
    // A cheap fingerprint of COM<n> and its device that changes when the adapter is plugged in
    // again or the name is made anew; empty while the device is not there. Opens nothing.
    static QString Of(int port);
};

} // namespace platform
