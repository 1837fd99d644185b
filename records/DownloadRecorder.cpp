/*
 * Builds one record in two stages. Construction stores what is known at the start, and finishing
 * adds the end time, the outcome and the link's counts, then appends it. CountFrom belongs before
 * the download's traffic, because the counts are differences from the totals it stores. The append
 * stamps record_ in place, so the reference handed back carries the station and seq. If the append
 * moved a full file aside, keepingDue_ holds that fact until KeepMovedFiles acts on it.
 */
#include "records/DownloadRecorder.h"

#include "download/DownloadOutcome.h"
#include "image/FirmwareImage.h"
#include "link/TComm.h"
#include "platform/serial/ResolvedPort.h"
#include "records/DownloadRecordLog.h"

DownloadRecorder::DownloadRecorder(const std::string& program, const platform::ResolvedPort& port,
                                   const std::string& unit, const FirmwareImage& image,
                                   const std::string& recordId)
    : DownloadRecorder(program, port, unit, image.label, image.source, image.sha256,
                       static_cast<std::uint32_t>(image.bytes.size()), recordId) {}

DownloadRecorder::DownloadRecorder(const std::string& program, const platform::ResolvedPort& port,
                                   const std::string& unit, const std::string& imageLabel,
                                   const std::string& imageSource, const std::string& imageSha256,
                                   std::uint32_t imageSize, const std::string& recordId) {
    record_.record_id = recordId.empty() ? NewRecordId() : recordId;
    record_.program = program;
    record_.port = port.name.text;
    record_.device = port.device.device;
    record_.device_id = port.device.device_id;
    record_.slot = port.device.slot;
    record_.unit = unit;
    record_.image_label = imageLabel;
    record_.image_source = imageSource;
    record_.image_sha256 = imageSha256;
    record_.image_size = imageSize;
    record_.started = QDateTime::currentDateTime();
}

// With 7 resends on the link here and 9 at the end, the record gets 2. Without this call both
// starting totals stay 0 and the record takes the link's whole totals.
void DownloadRecorder::CountFrom(const TComm& comm) {
    resendsBefore_ = comm.ResendTotal();
    timeoutsBefore_ = comm.TimeoutTotal();
}

const DownloadRecord& DownloadRecorder::Finish(const DownloadOutcome& outcome, const TComm& comm,
                                               std::int32_t bytesSent) {
    // A throw from the append leaves before the moved files are touched. The reference returned is
    // to record_, so it lasts as long as the recorder.
    FinishBeforeKeeping(outcome, comm, bytesSent);
    KeepMovedFiles();
    return record_;
}

const DownloadRecord& DownloadRecorder::FinishBeforeKeeping(const DownloadOutcome& outcome,
                                                            const TComm& comm,
                                                            std::int32_t bytesSent) {
    record_.ended = QDateTime::currentDateTime();
    record_.ok = outcome.Ok();
    // A successful download gets an empty reason, even if the outcome carries some text.
    record_.reason = outcome.Ok() ? std::string() : outcome.reason;
    record_.outcome = std::string(OutcomeToken(outcome.kind));
    record_.status = outcome.status;
    record_.resends = comm.ResendTotal() - resendsBefore_;
    record_.timeouts = comm.TimeoutTotal() - timeoutsBefore_;
    record_.bytes_sent = static_cast<std::uint32_t>(bytesSent);
    keepingDue_ = DownloadRecordLog().AppendBeforeKeeping(record_);
    return record_;
}

void DownloadRecorder::KeepMovedFiles() {
    if (keepingDue_) {
        // Cleared before the work, so a second call does nothing until another append moves a
        // file.
        keepingDue_ = false;
        DownloadRecordLog().KeepMoved();
    }
}
