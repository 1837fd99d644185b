#pragma once

#include "store/StoreConnection.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How far each station of the line has come, as the store holds it: its records, its last
// numbered record (seq, when it ended, the PC that sent it) and every gap in its seq, computed
// in the database over the (station, seq) index.
struct StoreStations {
    // Gaps listed for one station at most; the rest are counted.
    static constexpr std::size_t MostGapsShown = 10;

    struct Station {
        std::string name;
        std::int64_t records = 0;
        // Records from before stations numbered theirs.
        std::int64_t unnumbered = 0;
        std::int64_t lastSeq = 0;
        std::int64_t lastEnded = 0; // milliseconds since the epoch
        std::string lastHost;
        // Seq ranges the store lacks below the last, first to last, in order.
        std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
        std::int64_t moreGaps = 0;
    };

    std::vector<Station> stations;

    static StoreStations Read(store::StoreConnection& connection);
};
