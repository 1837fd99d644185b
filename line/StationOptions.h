#pragma once

namespace line {

// How a station is set up for its line, from its command line (ulvo-station --help): a line
// starts its station the same way every shift, from a menu entry or a session's autostart, so
// the switches live there rather than in a settings file an operator could change.
struct StationOptions {
    // No port starts without a unit scanned into its tile.
    bool unitRequired = false;
    // Automatic mode from the start.
    bool automatic = false;
    // Full screen, and no question or message box: a line station has nobody to answer one.
    bool kiosk = false;
    // A sound for each result, one for a pass and another for a failure.
    bool sounds = false;
};

} // namespace line
