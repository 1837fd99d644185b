#pragma once

#include <string>

namespace platform {

// What a COM name leads to right now, as every program that lists ports tells it.
enum class PortState {
    // A terminal this user may open: listed and usable.
    Free,
    // No COM name, or the name's device is not there (an adapter unplugged).
    Missing,
    // The device is there but this user may not open it.
    Forbidden,
    // Another program holds the device exclusively.
    Held,
    // A node without hardware behind it, or something that is no terminal.
    Phantom,
    // The device failed to open for any other reason.
    Failed,
};

// One port of the listing: its state and the one line that says what is wrong and what to do.
struct ListedPort {
    int port = 0;
    PortState state = PortState::Missing;
    // What the COM name leads to (a device path today); empty when there is no COM name.
    std::string target;
    // Empty for a free port.
    std::string problem;

    // A port the download window offers and the station shows as a tile: free ones, and held
    // ones, since opening a held port names the program in the way.
    bool Offered() const { return state == PortState::Free || state == PortState::Held; }
};

} // namespace platform
