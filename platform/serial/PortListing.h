#pragma once

#include "platform/serial/ListedPort.h"
#include "platform/serial/ResolvedPort.h"

#include <optional>
#include <string>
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
    // Whether a port can be used for a download, looked at through its look-up: the listing's
    // line that says what is wrong with a COM name and what to do, none for a free one. A
    // network port named by its address is not connected to here (a serial server may drop its
    // current client for a new one), so its answer comes when the download opens it.
    static std::optional<std::string> Problem(const ResolvedPort& port);
};

} // namespace platform
