/*
 * Turns one line of a records file into a StoreRow in two passes. Scan first lets RecordScanner
 * judge the line and copies the fields it read; ScanColumns then walks the same line again for the
 * remaining columns, relying on the first pass for sound JSON. Last come the NUL check, the form
 * of the record_id, and the defaults for a missing record_id or station. A refusal comes back as a
 * fixed text, nullptr meaning accepted. The scanner reuses its buffers between calls, so it can
 * work on one line at a time.
 */
#include "tools/ulvo-line/StoreRowScanner.h"

#include "records/JsonTokenizer.h"

#include <QByteArray>
#include <QUuid>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

// The namespace of the name-based UUIDs of records written without a record_id.
const QUuid UnnamedRecords("f25147e5-31e0-4473-87cb-f924fc3fe794");

// Text is copied as a string, Count must be 0 or more, Status may be negative but has to fit 32
// bits, and Skip is read past.
enum class Kind { Text, Count, Status, Skip };

// `bit` is the column's flag in the `seen` mask of ScanColumns, so no two entries may share one.
struct Column {
    const char* key;
    Kind kind;
    unsigned bit;
};

// The columns the report's scanner does not read; started and ended again for their text.
constexpr Column Columns[] = {
    {"device", Kind::Text, 1u << 3},       {"device_id", Kind::Text, 1u << 4},
    {"image_source", Kind::Text, 1u << 5}, {"image_size", Kind::Count, 1u << 6},
    {"status", Kind::Status, 1u << 7},     {"reason", Kind::Text, 1u << 8},
    {"resends", Kind::Count, 1u << 9},     {"timeouts", Kind::Count, 1u << 10},
    {"bytes_sent", Kind::Count, 1u << 11}, {"started", Kind::Text, 1u << 12},
    {"ended", Kind::Text, 1u << 13},
};

const Column* ColumnNamed(std::string_view key) {
    for (const Column& column : Columns) {
        if (key == column.key) {
            return &column;
        }
    }
    return nullptr;
}

// The last return stands for "ended", so the key must be one of the Text columns. A new Text
// column needs a branch here, or its value would land in row.ended.
std::string* TextOf(std::string_view key, StoreRow& row) {
    if (key == "device")
        return &row.device;
    if (key == "device_id")
        return &row.device_id;
    if (key == "image_source")
        return &row.image_source;
    if (key == "reason")
        return &row.reason;
    if (key == "started")
        return &row.started;
    return &row.ended;
}

// As in TextOf, the fallback is a real column: a new Count column without its own branch would
// overwrite bytes_sent.
std::int64_t* CountOf(std::string_view key, StoreRow& row) {
    if (key == "image_size")
        return &row.image_size;
    if (key == "resends")
        return &row.resends;
    if (key == "timeouts")
        return &row.timeouts;
    return &row.bytes_sent;
}

bool HoldsNul(const std::string& text) {
    return std::memchr(text.data(), '\0', text.size()) != nullptr;
}

} // namespace

StoreRowScanner::StoreRowScanner(std::string station) : station_(std::move(station)) {}

// A version 5 UUID is a hash of the namespace and the bytes, so the same line gives the same id,
// and one more space in it gives another. With a changed namespace, records already stored this
// way would be stored again under new ids.
std::string StoreRowScanner::NamedRecordId(std::string_view line) {
    const QByteArray bytes(line.data(), static_cast<qsizetype>(line.size()));
    return QUuid::createUuidV5(UnnamedRecords, bytes).toString(QUuid::WithoutBraces).toStdString();
}

// Checks the form alone, hex digits in either case with dashes at 8, 13, 18 and 23; the version
// and variant digits are not looked at.
bool StoreRowScanner::IsUuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// A refused line can leave `row` partly filled, so its contents count only when nullptr came back.
const char* StoreRowScanner::Scan(std::string_view line, StoreRow& row) {
    if (const char* why = scanner_.Scan(line, scanned_)) {
        return why;
    }
    row.record_id = scanned_.record_id;
    row.station = scanned_.station;
    // A seq of 0 or below becomes none, which the COPY text carries as NULL.
    row.seq = scanned_.seq > 0 ? std::optional<std::int64_t>(scanned_.seq) : std::nullopt;
    row.program = scanned_.program;
    row.port = scanned_.port;
    row.slot = scanned_.slot;
    row.unit = scanned_.unit;
    row.image_label = scanned_.image_label;
    row.image_sha256 = scanned_.image_sha256;
    row.outcome = scanned_.outcome;
    row.ok = scanned_.ok;
    if (const char* why = ScanColumns(line, row)) {
        return why;
    }
    for (const std::string* text : {&row.program, &row.port, &row.slot, &row.unit, &row.image_label,
                                    &row.image_sha256, &row.outcome, &row.record_id, &row.station,
                                    &row.device, &row.device_id, &row.image_source, &row.reason}) {
        if (HoldsNul(*text)) {
            return "a text holds a NUL character, which the line store cannot keep";
        }
    }
    if (row.record_id.empty()) {
        row.record_id = NamedRecordId(line);
    } else if (!IsUuid(row.record_id)) {
        return "`record_id` is not a UUID";
    } else {
        // As the store writes a uuid back, so the two compare as text.
        for (char& c : row.record_id) {
            c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        }
    }
    if (row.station.empty()) {
        row.station = station_;
    }
    return nullptr;
}

// The line is already known to be one flat JSON object with each of the report's fields once.
const char* StoreRowScanner::ScanColumns(std::string_view line, StoreRow& row) {
    // The row may still hold the line before: without these resets a field that is absent or null
    // here would keep that line's value.
    for (std::string* text : {&row.device, &row.device_id, &row.image_source, &row.reason}) {
        text->clear();
    }
    row.status.reset();
    row.image_size = row.resends = row.timeouts = row.bytes_sent = 0;
    unsigned seen = 0;
    JsonTokenizer in(line);
    in.SkipSpace();
    in.Take('{');
    in.SkipSpace();
    while (!in.Take('}')) {
        // Results of Take are ignored here: the first field has no comma before it, and the first
        // pass has already accepted the punctuation.
        in.Take(',');
        in.SkipSpace();
        in.Take('"');
        in.String(&key_);
        in.SkipSpace();
        in.Take(':');
        in.SkipSpace();
        const Column* column = ColumnNamed(key_);
        if (column != nullptr) {
            // Without this check the later of two values would silently replace the earlier one.
            if ((seen & column->bit) != 0) {
                return "a field appears twice";
            }
            seen |= column->bit;
        }
        const Kind kind = column != nullptr ? column->kind : Kind::Skip;
        const char next = in.Peek();
        if (next == '"') {
            in.Take('"');
            if (kind == Kind::Skip) {
                in.String(nullptr);
            } else if (kind != Kind::Text) {
                return "a count holds something else than a number";
            } else {
                in.String(TextOf(key_, row));
            }
        } else if (in.TakeWord("null")) {
            // A value the record left out, as `status` where the controller answered none.
        } else if (next == 't' || next == 'f') {
            if (kind != Kind::Skip) {
                return kind == Kind::Text ? "a text field holds something else"
                                          : "a count holds something else than a number";
            }
            if (!in.TakeWord("true")) {
                in.TakeWord("false");
            }
        } else {
            // Kept before Number moves on, so that the digits between here and the new position
            // can be converted below.
            const char* start = in.Position();
            in.Number();
            if (kind == Kind::Text) {
                return "a text field holds something else";
            }
            if (kind != Kind::Skip) {
                std::int64_t value = 0;
                const char* end = in.Position();
                const auto [stop, error] = std::from_chars(start, end, value);
                // Both tests are needed: 12.5 stops at the point and 1e3 at the e, short of `end`,
                // while 9223372036854775808 is read to its end but sets `error`, being one above
                // the largest 64-bit value.
                if (error != std::errc() || stop != end) {
                    return "a count is not a whole number the store can keep";
                }
                if (kind == Kind::Status) {
                    if (value < std::numeric_limits<std::int32_t>::min() ||
                        value > std::numeric_limits<std::int32_t>::max()) {
                        return "`status` is out of range";
                    }
                    row.status = value;
                } else if (value < 0) {
                    return "a count is below 0";
                } else {
                    *CountOf(key_, row) = value;
                }
            }
        }
        in.SkipSpace();
    }
    return nullptr;
}
