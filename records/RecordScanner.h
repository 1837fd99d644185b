#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the yield report needs of one download record, read from its JSON line. Strings are ""
// where the line has no such field (older records have no `slot`, a failed one may have no
// `outcome`); times are milliseconds since the epoch.
struct ScannedRecord {
    std::string record_id;
    // The station and its records folder's number for the record; "" and 0 in a record written
    // before stations numbered their records.
    std::string station;
    std::int64_t seq = 0;
    std::string program;
    std::string port;
    std::string slot;
    std::string unit;
    std::string image_label;
    std::string image_sha256;
    std::string outcome;
    std::int64_t started = 0;
    std::int64_t ended = 0;
    bool ok = false;
};

// Reads one records-file line: a flat JSON object, one per line, as DownloadRecord::ToJsonLine
// writes it. Strict where it matters and fast, since a report reads millions of lines: the
// line must be one object whose values are strings, numbers, true, false or null (no nested
// object or array), each key once, strings valid UTF-8 with valid escapes, `started` and
// `ended` ISO 8601 times with an offset, `ok` a boolean and `seq`, where there is one, a whole
// number from 1. Fields it does not know are checked
// and skipped. The scanner keeps its strings between lines, so reading many lines allocates
// only when a line is longer than any before.
class RecordScanner {
public:
    // Fills `record` from `line` (without its line feed) and returns nullptr, or returns why the
    // line is not a record (a fixed text) and leaves `record` undefined.
    const char* Scan(std::string_view line, ScannedRecord& record);

    // "2026-12-16T01:27:00.123+01:00" (milliseconds optional, "Z" for UTC) as milliseconds
    // since the epoch; false when it is not such a time.
    static bool ParseTime(std::string_view text, std::int64_t& milliseconds);

private:
    std::string key_;
    std::string text_;
};
