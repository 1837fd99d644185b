#pragma once

#include <QString>
#include <optional>

// What a worker reports on its standard output, one JSON line per event, as typed values.
namespace station {

struct WorkerStart {
    QString device;   // the device the worker opened, e.g. /dev/ttyUSB0
    QString deviceId; // its /dev/serial/by-id name, empty when it has none
    qint64 imageSize = 0;
    QString imageLabel;
    QString imageSha256; // 64 hex digits
};

struct WorkerProgress {
    int percent = 0; // of the write phase, 0..100
    qint64 bytes = 0;
    double bytesPerSecond = 0;
    // None until the worker has an estimate.
    std::optional<double> secondsLeft;
};

struct WorkerResult {
    bool ok = false;
    QString reason; // the failure line; empty on success
    int resends = 0;
    int timeouts = 0;
};

} // namespace station
