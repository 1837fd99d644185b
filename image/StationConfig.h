#pragma once

#include <optional>
#include <string>
#include <vector>

// What station.conf says, as StationConfigReader took it from the file. A section the file
// leaves out, or a file that is not there, says nothing: no lock and no list.
struct StationConfig {
    struct Entry {
        std::string sha256; // 64 lower-case hex digits
        std::string label;  // what the file calls the image; may be empty
    };

    // [approved]: locked=true|false, and one <sha256>=<label> a line.
    bool locked = false;
    // In the file's order, each hash once.
    std::vector<Entry> approved;

    // [ports]: highest=<n>, the highest COM name the programs list and map (COM1 to COM<n>).
    static constexpr int DefaultHighestPort = 16;
    static constexpr int MostHighestPort = 255;
    std::optional<int> highestPort;

    // [line]: station=<name>, what this station's records call it (StationConfigLine says what a
    // name may be); database=<conninfo>, the line store's libpq connection string or
    // postgresql:// URI, never with a password in it.
    std::optional<std::string> lineStation;
    std::optional<std::string> lineDatabase;
};
