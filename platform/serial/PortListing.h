#pragma once

#include "platform/serial/ListedPort.h"

#include <vector>

namespace platform {

// The one listing of the ports COM1 to COM<ComNameRange::Highest()> that the download window,
// the station and ulvo-flash show, with the one wording of each port's problem.
class PortListing {
public:
    // Gives new adapters their COM names first (see ComPortMap::AssignNewDevices), then looks
    // at every port in order: one row per number, missing ones included.
    static std::vector<ListedPort> All();
    // COM<n> alone, without numbering anything. Opens and closes its device, sends nothing and
    // changes no line setting.
    static ListedPort One(int n);
};

} // namespace platform
