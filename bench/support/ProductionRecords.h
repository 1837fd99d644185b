#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace bench {

// One download of the production record set, before it is written as a line.
struct ProductionRecord {
    // 1 to ProductionRecords::Ports: COM<port>, slot S<port>, /dev/ttyUSB<port - 1>.
    int port = 0;
    std::int64_t startedMs = 0;
    std::int64_t endedMs = 0;
    const char* outcome = "";
    bool ok = false;
    // The second image, sent from 60 % of the set on.
    bool imageB = false;
    int resends = 0;
    int timeouts = 0;
    std::string unit;
};

// The fields the records log adds under its lock: the record's own id, the station whose
// folder it is in and its number there.
struct StationStamp {
    std::string record_id;
    std::int64_t seq = 0;
    std::string station;
};

// A station's records over a long stretch of production, the same every time: eight ports with
// a slot each, two images one after the other, about 90 % passing, four kinds of failure, most
// failed units tried again, short gaps between units and now and then a long pause.
class ProductionRecords {
public:
    static constexpr int Ports = 8;
    static constexpr std::int64_t FirstStartSeconds = 1772409600; // 2026-03-02T00:00:00Z

    // Hands `count` records to `sink` in the order their downloads end, as a records file holds
    // them.
    static void Generate(int count, const std::function<void(const ProductionRecord&)>& sink);

    // The record as one line of downloads.jsonl, its keys in the order the log writes them; with
    // a stamp, also its record_id, seq and station.
    static std::string JsonLine(const ProductionRecord& record,
                                const StationStamp* stamp = nullptr);

    // Milliseconds since the epoch as the records write a time, in UTC.
    static std::string Iso(std::int64_t ms);
};

} // namespace bench
