#include "download/DownloadSequence.h"

#include "download/DownloadView.h"
#include "link/TComm.h"

namespace {

// Marks a download as running for as long as the sequence is inside Run, whatever way it leaves.
class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& flag_;
};

} // namespace

DownloadSequence::DownloadSequence(DownloadView& view, const std::vector<std::uint8_t>& abImage)
    : view_(view), abImage(abImage) {}

void DownloadSequence::Run(TComm& oComm) {
    RunningFlag running(running_);
    End(Outcome::None, std::string());
    try {
        Download(oComm);
    } catch (const std::exception& error) {
        End(Outcome::Failed, error.what());
        view_.SetProgressValue(0);
        view_.SetCancelVisible(false);
        throw;
    } catch (...) {
        End(Outcome::Failed, "unknown error");
        view_.SetProgressValue(0);
        view_.SetCancelVisible(false);
        throw;
    }
}

void DownloadSequence::End(Outcome outcome, const std::string& line) {
    outcome_ = outcome;
    outcomeLine_ = line;
}

void DownloadSequence::Download(TComm& oComm) {
    // The window loads its image at start-up, after this object was made.
    lImageEnd = static_cast<std::int32_t>(abImage.size()) - 1;
    view_.SetPhase(DownloadPhase::Preparing);
    oComm.OpenPort();
    if (!oComm.PrepareDownload()) {
        End(Outcome::Failed, "Unable to start bootloader download");
        view_.ShowMessage("Unable to start bootloader download");
        return;
    }
    bCancel = false;
    view_.SetCancelVisible(true);

    view_.SetPhase(DownloadPhase::Erasing);
    if (!oComm.EraseFirmware()) {
        End(Outcome::Failed, "Firmware Erase operation failure - unable to continue");
        view_.ShowMessage("Firmware Erase operation failure - unable to continue");
        view_.SetCancelVisible(false);
        view_.SetProgressValue(0);
        return;
    }

    lPosition = FirstAddress;
    lBytesSent = 0;
    view_.SetProgressMax(100);
    view_.SetPhase(DownloadPhase::Writing);
    std::vector<std::uint8_t> abBlock(BlockSize);

    while (lPosition < lImageEnd) {
        if (bCancel) {
            End(Outcome::Cancelled, "Firmware download operation canceled- unit state unknown.");
            view_.ShowMessage("Firmware download operation canceled- unit state unknown.");
            view_.SetCancelVisible(false);
            view_.SetProgressValue(0);
            return;
        }
        // A block never starts inside the gap and never holds bytes from both sides of it.
        if (lPosition == GapStart) {
            lPosition = GapEnd;
        }
        for (int i = 0; i < 4; ++i) {
            abBlock[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
                (static_cast<std::uint32_t>(lPosition) >> (8 * i)) & 0xFF);
        }
        std::size_t index = 4;
        while (index < BlockSize && lPosition < lImageEnd && lPosition != GapStart) {
            abBlock[index] = abImage[static_cast<std::size_t>(lPosition)];
            ++index;
            ++lPosition;
            ++lBytesSent;
        }
        const auto BytesToWrite = static_cast<std::uint8_t>(index);

        // Product in 32-bit integers, quotient in double, handed over in single precision.
        const std::int32_t product = lPosition * 100;
        view_.SetProgressValue(static_cast<float>(static_cast<double>(product) / lImageEnd));

        if (!oComm.WriteFirmware(BytesToWrite, abBlock)) {
            End(Outcome::Failed, "Firmware write operation failed.");
            view_.ShowMessageBox("Firmware write operation failed.", "Flash Error");
            view_.ShowMessage("Firmware write operation failed.");
            view_.SetProgressValue(0);
            return;
        }
    }

    view_.ShowMessage("Firmware Write Complete.");
    view_.SetPhase(DownloadPhase::Completing);
    if (oComm.FirmwareDownloadComplete(lBytesSent)) {
        End(Outcome::Completed, std::string());
    } else {
        End(Outcome::Failed, "Unable to complete the download");
        // No title given: the box carries the program's name.
        view_.ShowMessageBox("Unable to complete the download", std::string());
    }
    oComm.ClosePort();
    view_.SetProgressValue(0);
    view_.SetCancelVisible(false);
}
