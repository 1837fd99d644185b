#pragma once

#include "records/DownloadRecord.h"

#include <QDateTime>
#include <cstddef>
#include <cstdint>
#include <string>

// Record `number` of a port, as the records tests append them: a unit each, one in three
// failed, lines of different lengths so the files fill unevenly.
inline DownloadRecord NumberedRecord(int port, int number) {
    DownloadRecord record;
    record.program = "ulvo-flash";
    record.port = "COM" + std::to_string(port);
    record.unit = "SN-" + std::to_string(port) + "-" + std::to_string(number);
    record.image_label = "Ulvo 5.01.002";
    record.image_sha256 = std::string(64, 'a');
    record.started = QDateTime::currentDateTime();
    record.ended = record.started.addSecs(60);
    record.ok = number % 3 != 0;
    record.outcome = record.ok ? "completed" : "timeout";
    record.reason = std::string(static_cast<std::size_t>(number % 5) * 90, 'r');
    record.resends = static_cast<std::uint32_t>(number);
    return record;
}
