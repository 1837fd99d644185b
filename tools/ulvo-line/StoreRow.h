#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One download record as a row of the line store's ulvo.records, every column the store keeps
// of it, read from its line in a records file. Texts a record does not carry are "", counts 0.
struct StoreRow {
    std::string record_id;
    std::string station;
    // None for a record written before stations numbered theirs.
    std::optional<std::int64_t> seq;
    std::string program;
    std::string port;
    std::string device;
    std::string device_id;
    std::string slot;
    std::string unit;
    std::string image_label;
    std::string image_source;
    std::string image_sha256;
    std::int64_t image_size = 0;
    // As the record wrote them: ISO 8601 with the offset, which the store reads as it is.
    std::string started;
    std::string ended;
    bool ok = false;
    std::string outcome;
    std::optional<std::int64_t> status;
    std::string reason;
    std::int64_t resends = 0;
    std::int64_t timeouts = 0;
    std::int64_t bytes_sent = 0;
};
