/*
 * Writes a StoreRow as one line of COPY text, each helper ending its column with a tab and Append
 * turning the last tab into the line feed.
 */
#include "tools/ulvo-line/StoreRowCopy.h"

#include <charconv>

// Append must write its values in exactly this order: the COPY text carries no names, so a column
// moved here alone would put values into the wrong columns.
const char* const StoreRowCopy::Columns =
    "record_id, station, seq, host, program, port, device, device_id, slot, unit, image_label, "
    "image_source, image_sha256, image_size, started, ended, ok, outcome, status, reason, "
    "resends, timeouts, bytes_sent";

namespace {

// An empty text gives an empty column, which COPY reads as an empty string and not as NULL. A text
// that is itself \N goes out as \\N, so it stays text too.
void Text(QByteArray& out, const std::string& text) {
    for (const char c : text) {
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            out.append(c);
        }
    }
    out.append('\t');
}

// The longest value, the lowest 64-bit integer, takes 20 characters with its sign, so 24 are
// enough and to_chars cannot run out of room.
void Number(QByteArray& out, std::int64_t value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<qsizetype>(end - digits));
    out.append('\t');
}

void Number(QByteArray& out, const std::optional<std::int64_t>& value) {
    if (value) {
        Number(out, *value);
    } else {
        out.append("\\N\t");
    }
}

} // namespace

void StoreRowCopy::Append(QByteArray& out, const StoreRow& row, const std::string& host) {
    Text(out, row.record_id);
    Text(out, row.station);
    Number(out, row.seq);
    Text(out, host);
    Text(out, row.program);
    Text(out, row.port);
    Text(out, row.device);
    Text(out, row.device_id);
    Text(out, row.slot);
    Text(out, row.unit);
    Text(out, row.image_label);
    Text(out, row.image_source);
    Text(out, row.image_sha256);
    Number(out, row.image_size);
    Text(out, row.started);
    Text(out, row.ended);
    out.append(row.ok ? "t\t" : "f\t");
    Text(out, row.outcome);
    Number(out, row.status);
    Text(out, row.reason);
    Number(out, row.resends);
    Number(out, row.timeouts);
    Number(out, row.bytes_sent);
    // The last column's tab becomes the row's end.
    out[out.size() - 1] = '\n';
}
