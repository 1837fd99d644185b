#pragma once

namespace platform {

// The COM names the programs list, number automatically and offer: COM1 to COM<Highest()>.
// The highest is the station configuration's (`[ports] highest=`); a program reads it once at
// start and hands it down here, since this floor reads no configuration of its own. A COM name
// above it can still be named on a command line.
class ComNameRange {
public:
    static constexpr int DefaultHighest = 16;
    // As far as a COM name's number goes (PortName).
    static constexpr int MostHighest = 255;

    static int Highest();
    // Clamped to 1..MostHighest.
    static void setHighest(int highest);
};

} // namespace platform
