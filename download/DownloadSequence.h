#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class DownloadView;
class TComm;

// Sends the firmware image through the link: prepare, erase, one write per block of up to 247
// image bytes behind a 4-byte address, then download-complete with the number of image bytes
// sent. The cancel request is looked at once per block, before the block is built.
class DownloadSequence {
public:
    static constexpr std::int32_t FirstAddress = 8;
    static constexpr std::int32_t GapStart = 0xC000;
    static constexpr std::int32_t GapEnd = 0x10000;
    static constexpr std::size_t BlockSize = 251; // 4 address bytes + 247 image bytes
    // The image bytes one download sends: from FirstAddress to one byte before the image's end,
    // without the gap.
    static constexpr std::int32_t BytesToSend(std::int32_t imageSize) {
        return imageSize - 1 - FirstAddress - (GapEnd - GapStart);
    }

    // How the last Run ended, for callers without a person reading the lines.
    enum class Outcome { None, Completed, Failed, Cancelled };

    DownloadSequence(DownloadView& view, const std::vector<std::uint8_t>& abImage);

    // The click on "Send  File". Errors leave with the progress bar at 0 and the cancel button
    // hidden; everything else ends on one of the outcomes the window's table describes.
    void Run(TComm& oComm);
    // The click on "Cancel Send": only sets the request.
    void Cancel() { bCancel = true; }

    bool Running() const { return running_; }
    bool CancelRequested() const { return bCancel; }
    std::int32_t Position() const { return lPosition; }
    std::int32_t BytesSent() const { return lBytesSent; }
    Outcome LastOutcome() const { return outcome_; }
    // The line that ended the last Run when it did not complete (the failure's or the cancel's
    // own words), else empty.
    const std::string& OutcomeLine() const { return outcomeLine_; }

private:
    void Download(TComm& oComm);
    void End(Outcome outcome, const std::string& line);

    DownloadView& view_;
    const std::vector<std::uint8_t>& abImage;
    std::int32_t lImageEnd = -1;
    bool bCancel = false;
    std::int32_t lPosition = 0;
    std::int32_t lBytesSent = 0;
    bool running_ = false;
    Outcome outcome_ = Outcome::None;
    std::string outcomeLine_;
};
