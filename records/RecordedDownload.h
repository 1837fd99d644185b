#pragma once

#include "download/DownloadSequence.h"
#include "platform/serial/ResolvedPort.h"
#include "records/DownloadRecorder.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DownloadView;
class TComm;
struct FirmwareImage;

// A download as the window and the worker put it together: the link on its port and the link's
// lines, the download sequence over it, and the recorder of its record. The port is looked up
// once for all of them (see platform::ResolvedPort): the record names the device the link opens,
// and a program that tells of the device tells of the same one.
class RecordedDownload {
public:
    // The line speed of the controller's bootloader.
    static constexpr std::int16_t LineSpeed = 19200;

    // When the files an append moved aside are kept (compressed, removed): with the record, or
    // only once the program calls KeepMovedFiles (the worker, whose starter waits for its
    // result and not for a compression).
    enum class Keeping { WithRecord, Later };

    struct Lines {
        // Every line the link reports.
        std::function<void(const QString&)> link;
        // The one line that says a download's record could not be written.
        std::function<void(const std::string&)> recordLost;
    };

    RecordedDownload(DownloadView& view, const std::vector<std::uint8_t>& image, Lines lines);
    ~RecordedDownload();
    RecordedDownload(const RecordedDownload&) = delete;
    RecordedDownload& operator=(const RecordedDownload&) = delete;

    // The port the link opens and the record names, as it was looked up. An open link is
    // closed first; the link itself stays, with its counts, and opens this port when it is
    // opened again (by Open, or by a download that finds it closed).
    void Choose(const platform::ResolvedPort& port);
    const platform::ResolvedPort& Port() const { return port_; }
    // Opens the link at LineSpeed on the chosen port, making it first when there is none. A
    // link that does not open stays, closed (a download on it finds its port closed, and a
    // record still has its counts); the RunTimeError passes on.
    void Open();
    // Closes the link and lets it go.
    void Drop();
    // None before the first Open and after Drop.
    TComm* Link() const { return link_.get(); }

    DownloadSequence& Sequence() { return sequence_; }
    const DownloadSequence& Sequence() const { return sequence_; }

    // Begins the record of a download about to start on the chosen port (see DownloadRecorder
    // for what it takes).
    void BeginRecord(const std::string& program, const std::string& unit,
                     const FirmwareImage& image, Keeping keeping, const std::string& recordId = {});
    void BeginRecord(const std::string& program, const std::string& unit,
                     const std::string& imageLabel, const std::string& imageSource,
                     const std::string& imageSha256, std::uint32_t imageSize, Keeping keeping);
    // Empty before the first BeginRecord.
    std::string RecordId() const;

    // Runs the sequence on the link Open made and records how it ended. An error thrown out of
    // the download passes on once its record has been written.
    void RunAndRecord();
    // Appends the record of a download that ended with `outcome` (a set-up the worker could not
    // do), once a record has begun and there is a link to take its counts from; nothing
    // otherwise, and nothing a second time: one download leaves one record. A record that cannot
    // be written gives its line to Lines::recordLost.
    void Record(const DownloadOutcome& outcome, std::int32_t bytesSent);
    // The last record begun as it was appended; none before that, or when it could not be.
    const DownloadRecord* Kept() const;
    // What Keeping::Later left to do; nothing otherwise. Never throws.
    void KeepMovedFiles();

private:
    Lines lines_;
    DownloadSequence sequence_;
    std::unique_ptr<TComm> link_;
    platform::ResolvedPort port_;
    std::optional<DownloadRecorder> recorder_;
    Keeping keeping_ = Keeping::WithRecord;
    const DownloadRecord* kept_ = nullptr;
};
