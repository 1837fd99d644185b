#pragma once

#include <string>

// The store's own rate for the set, with no forwarder in front of it: the production records of
// each station sent by a connection of its own, all at once, in transactions of BatchRows rows
// (COPY into a temporary table, then INSERT … ON CONFLICT (record_id) DO NOTHING in seq order),
// the rows made straight from the generator, so nothing is read or parsed. What the forwarders
// reach beside it is the share their own work takes.
class StoreLoad {
public:
    static constexpr int BatchRows = 5'000;

    struct Figures {
        double seconds = 0;
        long long rows = 0;
    };

    // Empties ulvo.records first, and again at the end. Throws store::StoreError.
    static Figures Run(const std::string& conninfo, int records);
};
