#pragma once

#include "records/DownloadRecord.h"

#include <QDateTime>
#include <string>

namespace bench {

// The record of download `i` of a station with `ports` ports, as the records benchmarks append
// it: a unit each, one download in ten failed with its reason, a full image sent.
inline DownloadRecord SampleRecord(int i, const std::string& program, int ports) {
    DownloadRecord record;
    record.program = program;
    record.port = "COM" + std::to_string(i % ports + 1);
    record.device = "/dev/ttyUSB" + std::to_string(i % ports);
    record.device_id = "usb-FTDI_FT232R_USB_UART_A1B2C" + std::to_string(i % ports) + "-if00-port0";
    record.unit = "SN-" + std::to_string(100000 + i);
    record.image_label = "Ulvo 5.01.002";
    record.image_source = "embedded";
    record.image_sha256 = std::string(64, 'a');
    record.image_size = 524288;
    record.started = QDateTime::currentDateTime();
    record.ended = record.started.addSecs(70);
    record.ok = i % 10 != 0;
    record.outcome = record.ok ? "completed" : "timeout";
    record.reason =
        record.ok ? "" : "Firmware write operation failed. (Timeout waiting for response)";
    record.bytes_sent = 524288;
    return record;
}

} // namespace bench
