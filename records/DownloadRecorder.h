#pragma once

#include "records/DownloadRecord.h"

#include <cstdint>
#include <string>

class TComm;
struct DownloadOutcome;
struct FirmwareImage;
namespace platform {
struct ResolvedPort;
}

// Keeps the record of one download from the moment it starts to how it ended, and appends it to
// the records file. The worker and the window keep their downloads the same way, so a record
// says the same things whichever program sent the image.
class DownloadRecorder {
public:
    // Takes the start time, the port and its device as the download's look-up found them, the
    // unit's serial number (empty when none was named), the image's identity (not its bytes)
    // and the download's record_id: the one its starter gave it, or a new one when `recordId`
    // is empty.
    DownloadRecorder(const std::string& program, const platform::ResolvedPort& port,
                     const std::string& unit, const FirmwareImage& image,
                     const std::string& recordId = {});
    // The same for a program that keeps its image bytes elsewhere (the window).
    DownloadRecorder(const std::string& program, const platform::ResolvedPort& port,
                     const std::string& unit, const std::string& imageLabel,
                     const std::string& imageSource, const std::string& imageSha256,
                     std::uint32_t imageSize, const std::string& recordId = {});

    // The link's resend and time-out totals as the download begins: a link that outlives one
    // download (the window's) counts on, and the record holds only its own download's share.
    void CountFrom(const TComm& comm);
    // How the download ended (its outcome, status and reason as the sequence or the worker's
    // set-up gave them), with the link's resend and time-out counts since CountFrom. Appends the
    // record and returns it; throws RunTimeError naming the file when the record cannot be written.
    const DownloadRecord& Finish(const DownloadOutcome& outcome, const TComm& comm,
                                 std::int32_t bytesSent);
    // Finish without what becomes of a file the append moved aside (compressed, removed), which
    // waits for KeepMovedFiles(): the worker tells its result first, so the program waiting for
    // it never waits for a compression.
    const DownloadRecord& FinishBeforeKeeping(const DownloadOutcome& outcome, const TComm& comm,
                                              std::int32_t bytesSent);
    // Does what RecordKeeping says with the moved-aside files when the append moved one aside;
    // nothing otherwise. Never throws.
    void KeepMovedFiles();

    const std::string& RecordId() const { return record_.record_id; }

private:
    DownloadRecord record_;
    bool keepingDue_ = false;
    std::uint32_t resendsBefore_ = 0;
    std::uint32_t timeoutsBefore_ = 0;
};
