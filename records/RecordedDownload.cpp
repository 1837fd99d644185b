/*
 * Runs a download over a serial link and appends a record of how it ended. Choose and Open prepare
 * the link, BeginRecord builds a recorder from the port chosen by then, and RunAndRecord runs the
 * sequence and hands its outcome to Record. The link, the recorder and kept_ carry the state
 * between these calls.
 */
#include "records/RecordedDownload.h"

#include "link/TComm.h"
#include "platform/error/RunTimeError.h"
#include "records/DownloadRecordLog.h"

RecordedDownload::RecordedDownload(DownloadView& view, const std::vector<std::uint8_t>& image,
                                   Lines lines)
    : lines_(std::move(lines)), sequence_(view, image) {}

// Defined here because destroying link_ needs the complete TComm, which the header only declares.
RecordedDownload::~RecordedDownload() = default;

void RecordedDownload::Choose(const platform::ResolvedPort& port) {
    port_ = port;
    // A download opens a closed link again itself: on this port from now on.
    if (link_) {
        link_->ClosePort();
        link_->setResolvedPort(port_);
    }
}

void RecordedDownload::Open() {
    if (!link_) {
        link_ = std::make_unique<TComm>();
        // lines_ is declared before link_ and so outlives it: a Message sent while the link is
        // being destroyed still finds its handler.
        QObject::connect(link_.get(), &TComm::Message,
                         [this](const QString& text) { lines_.link(text); });
        link_->setBaudRate(LineSpeed);
        // Needed for a new link only; an existing one got its port from Choose.
        link_->setResolvedPort(port_);
    }
    link_->OpenPort();
}

void RecordedDownload::Drop() {
    if (link_) {
        link_->ClosePort();
        link_.reset();
    }
}

void RecordedDownload::BeginRecord(const std::string& program, const std::string& unit,
                                   const FirmwareImage& image, Keeping keeping,
                                   const std::string& recordId) {
    // The pointer came from the previous recorder, which emplace destroys, so it is cleared first.
    kept_ = nullptr;
    recorder_.emplace(program, port_, unit, image, recordId);
    keeping_ = keeping;
}

void RecordedDownload::BeginRecord(const std::string& program, const std::string& unit,
                                   const std::string& imageLabel, const std::string& imageSource,
                                   const std::string& imageSha256, std::uint32_t imageSize,
                                   Keeping keeping) {
    kept_ = nullptr;
    recorder_.emplace(program, port_, unit, imageLabel, imageSource, imageSha256, imageSize);
    keeping_ = keeping;
}

std::string RecordedDownload::RecordId() const {
    return recorder_ ? recorder_->RecordId() : std::string();
}

void RecordedDownload::RunAndRecord() {
    if (recorder_) {
        recorder_->CountFrom(*link_);
    }
    try {
        sequence_.Run(*link_);
    } catch (...) {
        Record(sequence_.LastOutcome(), sequence_.BytesSent());
        throw;
    }
    Record(sequence_.LastOutcome(), sequence_.BytesSent());
}

void RecordedDownload::Record(const DownloadOutcome& outcome, std::int32_t bytesSent) {
    // kept_ is set only by a successful append, so after a failed one a further call tries again.
    if (!recorder_ || !link_ || kept_) {
        return;
    }
    try {
        kept_ = &recorder_->FinishBeforeKeeping(outcome, *link_, bytesSent);
    } catch (const platform::RunTimeError& error) {
        lines_.recordLost(DownloadRecordLog::FailureLine(error.Description()));
        return;
    }
    if (keeping_ == Keeping::WithRecord) {
        recorder_->KeepMovedFiles();
    }
}

const DownloadRecord* RecordedDownload::Kept() const {
    return kept_;
}

void RecordedDownload::KeepMovedFiles() {
    if (recorder_) {
        recorder_->KeepMovedFiles();
    }
}
