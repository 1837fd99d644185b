/*
 * Collects in one record what a worker reports while it runs, and finishes a copy of it when the
 * worker is lost. Started must come before the worker runs, then Began and Sent fill the record
 * in, and Compose or Write closes it. Write does not look at began_, so a caller asks
 * DownloadBegan first.
 */
#include "records/LostWorkerRecord.h"

#include "download/DownloadOutcome.h"
#include "platform/error/RunTimeError.h"
#include "records/DownloadRecordLog.h"

LostWorkerRecord::LostWorkerRecord(std::string program, std::string port, std::string imageSource) {
    record_.program = std::move(program);
    record_.port = std::move(port);
    record_.image_source = std::move(imageSource);
}

void LostWorkerRecord::Started(const QDateTime& when, const std::string& recordId) {
    // Before the worker runs, so every file it could have moved aside is searched.
    try {
        search_.emplace();
    } catch (const platform::RunTimeError&) {
        // No state folder can be named: the worker cannot have written a record either.
        search_.reset();
    }
    record_.record_id = recordId;
    record_.started = when;
    // Reset with began_ so that the object can serve another worker; the device and image fields
    // keep their former values until Began replaces them.
    record_.bytes_sent = 0;
    began_ = false;
}

void LostWorkerRecord::Began(const platform::PortDevice& device, const std::string& unit,
                             const std::string& image_label, const std::string& image_sha256,
                             std::uint32_t image_size) {
    began_ = true;
    record_.device = device.device;
    record_.device_id = device.device_id;
    record_.slot = device.slot;
    record_.unit = unit;
    record_.image_label = image_label;
    record_.image_sha256 = image_sha256;
    record_.image_size = image_size;
}

void LostWorkerRecord::Sent(std::uint32_t bytes_sent) {
    record_.bytes_sent = bytes_sent;
}

DownloadRecord LostWorkerRecord::Compose(const QDateTime& ended, const std::string& reason) const {
    DownloadRecord record = record_;
    record.ended = ended;
    record.ok = false;
    record.reason = reason;
    record.outcome = OutcomeToken(OutcomeKind::WorkerLost);
    // The worker's link counts died with it.
    record.resends = 0;
    record.timeouts = 0;
    return record;
}

std::optional<DownloadRecord> LostWorkerRecord::Write(const std::string& reason) const {
    if (search_ && search_->Found(record_.record_id)) {
        return std::nullopt;
    }
    // The end time is the moment Write runs, not the moment the worker died. When Started could
    // make no search, the record is appended without looking for the worker's own.
    return DownloadRecordLog().Append(Compose(QDateTime::currentDateTime(), reason));
}
