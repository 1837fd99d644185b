#pragma once

#include "records/RecordScanner.h"
#include "tools/ulvo-line/StoreRow.h"

#include <string>
#include <string_view>

// Reads one records-file line into the row the line store keeps of it. A line is a record by
// the report's own reading (RecordScanner), so the store and the report count the same lines;
// on top of that every value must fit its column: counts whole numbers, a record_id a UUID,
// no text holding a NUL, which the store cannot keep. A record without a record_id (written
// before records had one) gets a UUID named by the line's bytes, so sending it twice stores it
// once; one without a station gets the station's own name.
class StoreRowScanner {
public:
    explicit StoreRowScanner(std::string station);

    // Fills `row` and returns nullptr, or returns why the line is not a record the store can
    // keep (a fixed text).
    const char* Scan(std::string_view line, StoreRow& row);

    // The UUID a record without one is stored under: named by the line's bytes.
    static std::string NamedRecordId(std::string_view line);
    // Whether `text` is a UUID in its 36-character form.
    static bool IsUuid(std::string_view text);

private:
    const char* ScanColumns(std::string_view line, StoreRow& row);

    std::string station_;
    RecordScanner scanner_;
    ScannedRecord scanned_;
    std::string key_;
};
