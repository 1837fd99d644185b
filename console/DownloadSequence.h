#pragma once

#include <array>
#include <cstdint>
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

private:
    void Download(TComm& oComm);

    DownloadView& view_;
    const std::vector<std::uint8_t>& abImage;
    std::int32_t lImageEnd = -1;
    bool bCancel = false;
    std::int32_t lPosition = 0;
    std::int32_t lBytesSent = 0;
    bool running_ = false;
};
