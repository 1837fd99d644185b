#pragma once

#include "records/YieldFigures.h"
#include "records/YieldTally.h"
#include "store/StoreBounds.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// The yield report counted by the store itself, over ulvo.records, by the rules of
// records/YieldTally: a few statements over the period's rows in one snapshot, each giving back
// a row a group, never the records. Where the rules need an order, the store's is:
// - a unit's first download, when all its downloads counted are of one station, is the one that
//   station numbered first (its lowest seq: the order of its records files, so a station's
//   report here and ulvo-flash --report over its folder agree); records from before stations
//   numbered them come before the numbered ones, among themselves by their end, as they were
//   appended;
// - a unit seen on two or more stations has as its first the download that started first,
//   then by station name (byte order), then seq.
// Groups come by name in byte order, as the local report gives them.
class StoreYield {
public:
    struct Request {
        // "all", "program", "image", "port", "slot" or "station".
        std::string by = "all";
        YieldTally::Period period;
        // Only this station's records; every station's when none.
        std::optional<std::string> station;
    };

    struct Answer {
        std::vector<YieldFigures> groups;
        YieldFigures total;
        // The records in the store (of the station asked for), in the period or not.
        std::uint64_t records = 0;
    };

    // Whether `by` names a grouping the store can count by.
    static bool Knows(std::string_view by);
    // The groupings' names, as "program, image, port, slot or station".
    static const char* Names();

    // Counts in one snapshot of the store, its statements side by side on a few connections
    // (StoreSnapshotReads), so the figures agree with one another while forwarders keep
    // inserting. Throws StoreError.
    static Answer Count(const std::string& conninfo, StoreBounds bounds, const Request& request);
};

} // namespace store
