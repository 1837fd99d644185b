#pragma once

#include "platform/serial/PortDevice.h"
#include "records/DownloadRecord.h"
#include "records/RecordIdSearch.h"

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>

// The record of a download whose worker died before writing its own (killed, crashed, ended
// without a result), kept by the program that started the worker: every download that began has
// its record. It is put together from the worker's own lines (the start line names the device
// and the image; progress lines count the bytes sent) and the reason the program gives for the
// loss, which says how the worker ended. Its outcome is "worker-lost". It carries the record_id
// the program gave the worker, and is not written when the worker's own record with that id is
// there (the worker was killed after its record and before its result).
class LostWorkerRecord {
public:
    // `imageSource` as the worker's own record would say it: "embedded" or the file given.
    LostWorkerRecord(std::string program, std::string port, std::string imageSource);

    // The worker was started (the record's start time), to record its download as `recordId`.
    void Started(const QDateTime& when, const std::string& recordId);
    // The worker's start line: the download began on this device, for this unit (empty when
    // none was named), with this image.
    void Began(const platform::PortDevice& device, const std::string& unit,
               const std::string& image_label, const std::string& image_sha256,
               std::uint32_t image_size);
    // The bytes sent by the worker's last progress line; blocks sent after it went unreported.
    void Sent(std::uint32_t bytes_sent);
    // A worker that died before its start line had not begun a download: nothing to record.
    bool DownloadBegan() const { return began_; }

    // The record of a download that ended at `ended` without a result, for `reason`.
    DownloadRecord Compose(const QDateTime& ended, const std::string& reason) const;
    // Composes the record and appends it to the records file, unless the worker's own record
    // is there; returns the record written, or none. Throws RunTimeError naming the file when it
    // cannot be written.
    std::optional<DownloadRecord> Write(const std::string& reason) const;

private:
    DownloadRecord record_;
    std::optional<RecordIdSearch> search_;
    bool began_ = false;
};
