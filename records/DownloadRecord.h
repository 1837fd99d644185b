#pragma once

#include <QByteArray>
#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>

// What the record of one download says: which program sent which image to which unit, when,
// and how it ended. One JSON object per download, one line each in the records file.
struct DownloadRecord {
    // A UUID naming this one download, given when it begins: a program that writes the record
    // of a worker it lost first looks for the worker's own by it. Empty (and not written) only
    // in a record put together by hand.
    std::string record_id;
    // The station whose records folder holds it, and its number there: 1, 2, 3, … across every
    // program that writes to the folder and across rotations. Both are stamped by
    // DownloadRecordLog as the record is appended; empty and 0 (and not written) before that.
    std::string station;
    std::int64_t seq = 0;
    std::string program;
    std::string port;      // "COM3"
    std::string device;    // the device behind the COM name, "/dev/ttyUSB0"
    std::string device_id; // its stable /dev/serial/by-id name where there is one, else empty
    // The /dev/serial/by-path name of the socket the COM name is pinned to, else empty; then
    // `device` and `device_id` are those of the adapter that was in the slot.
    std::string slot;
    // The serial number of the unit on the port, as on its label; empty when none was named.
    std::string unit;
    std::string image_label;
    std::string image_source; // "embedded" or the file given
    std::string image_sha256;
    std::uint32_t image_size = 0;
    QDateTime started;
    QDateTime ended;
    bool ok = false;
    // Why it did not complete, when not ok: the line that ended it and the link's cause.
    std::string reason;
    // How it ended, as its outcome token (download/DownloadOutcome.h): "completed", "timeout"...
    std::string outcome;
    // The controller's operation status, where it answered one.
    std::optional<int> status;
    std::uint32_t resends = 0;
    std::uint32_t timeouts = 0;
    std::uint32_t bytes_sent = 0;

    // The record as one compact JSON object ending in a line feed.
    QByteArray ToJsonLine() const;
};

// A new record_id: a random UUID in its 36-character text form, "1b4e28ba-2fa1-11d2-883f-…".
std::string NewRecordId();

// ISO 8601 with milliseconds and the local offset: "2026-12-16T01:27:00.123+01:00".
std::string IsoTimestamp(const QDateTime& time);
