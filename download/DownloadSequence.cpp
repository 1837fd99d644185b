/*
 * Drives one firmware download over a link: open the port, prepare, erase, write block by block,
 * complete. Run wraps Download, which leaves at the first step that fails; End or EndRaised then
 * turns the result into outcome_ and hands it to the view. An error thrown on the way is reported
 * to the view first and then passed on to the caller. Both flags that can end the writing, bCancel
 * and stop_, are polled between blocks, so a link call under way is not interrupted.
 */
#include "download/DownloadSequence.h"

#include "download/DownloadView.h"
#include "image/ImageLayout.h"
#include "link/TComm.h"

namespace {

const char* const CancelLine = "Firmware download operation canceled- unit state unknown.";

// Marks a download as running for as long as the sequence is inside Run, whatever way it leaves;
// a stop asked for holds until then.
class RunningFlag {
public:
    RunningFlag(bool& flag, bool& stop) : flag_(flag), stop_(stop) { flag_ = true; }
    // Also runs when Run throws. Clearing stop_ here lets the next Run start, since a stop left
    // set would end it at once.
    ~RunningFlag() {
        flag_ = false;
        stop_ = false;
    }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& flag_;
    bool& stop_;
};

// None counts as Timeout, so a failed step without a recorded cause still gets a kind.
OutcomeKind KindOf(LinkCause cause) {
    switch (cause) {
    case LinkCause::ControllerStatus:
        return OutcomeKind::ControllerStatus;
    case LinkCause::BadAnswer:
        return OutcomeKind::BadAnswer;
    case LinkCause::LineLost:
    // The download opened the port itself: finding it closed means it was lost on the way.
    case LinkCause::PortNotOpen:
        return OutcomeKind::LineLost;
    case LinkCause::Timeout:
    case LinkCause::None:
        break;
    }
    return OutcomeKind::Timeout;
}

} // namespace

DownloadSequence::DownloadSequence(DownloadView& view, const std::vector<std::uint8_t>& image)
    : view_(view), image_(image) {}

void DownloadSequence::Run(TComm& link) {
    RunningFlag running(running_, stop_);
    outcome_ = DownloadOutcome{};
    sendStarted_ = false;
    // A stop set before Run began ends the download before the port is opened; the view still gets
    // a Cancelled outcome.
    if (stop_) {
        End(OutcomeKind::Cancelled, DownloadPhase::Preparing, CancelLine, nullptr);
        return;
    }
    try {
        Download(link);
    } catch (const std::exception& error) {
        EndRaised(error.what());
        throw;
    } catch (...) {
        EndRaised("unknown error");
        throw;
    }
}

void DownloadSequence::End(OutcomeKind kind, DownloadPhase phase, const std::string& line,
                           const LinkFailure* link) {
    outcome_ = DownloadOutcome{};
    outcome_.kind = kind;
    outcome_.phase = phase;
    outcome_.line = line;
    outcome_.reason = line;
    // Without a recorded cause, status stays empty and reason equals line.
    if (link && link->cause != LinkCause::None) {
        outcome_.status = link->status;
        outcome_.reason += " (" + link->line + ")";
    }
    view_.Finished(outcome_);
}

void DownloadSequence::EndRaised(const std::string& description) {
    outcome_ = DownloadOutcome{};
    // Until OpenPort has returned, an error means nothing was sent (SetUp); after that it counts
    // as a lost line.
    outcome_.kind = sendStarted_ ? OutcomeKind::LineLost : OutcomeKind::SetUp;
    outcome_.line = description;
    outcome_.reason = description;
    outcome_.raised = true;
    view_.Finished(outcome_);
}

void DownloadSequence::Download(TComm& link) {
    view_.PhaseBegan(DownloadPhase::Preparing);
    link.OpenPort();
    sendStarted_ = true;
    if (!link.PrepareDownload()) {
        const LinkFailure failure = link.LastFailure();
        End(KindOf(failure.cause), DownloadPhase::Preparing, "Unable to start bootloader download",
            &failure);
        return;
    }
    // A cancel made while preparing is dropped here, whereas stop_ stays in force until Run
    // leaves.
    bCancel = false;

    view_.PhaseBegan(DownloadPhase::Erasing);
    if (!link.EraseFirmware()) {
        const LinkFailure failure = link.LastFailure();
        End(KindOf(failure.cause), DownloadPhase::Erasing,
            "Firmware Erase operation failure - unable to continue", &failure);
        return;
    }

    const auto imageSize = static_cast<std::int32_t>(image_.size());
    // The image's last byte is never sent: the blocks stop one short of it.
    const std::int32_t lastAddress = imageSize - 1;
    const std::int32_t bytesTotal = ImageLayout::BytesToSend(imageSize);
    std::int32_t position = ImageLayout::FirstAddress;
    bytesSent_ = 0;
    view_.PhaseBegan(DownloadPhase::Writing);
    std::vector<std::uint8_t> block(BlockSize);

    while (position < lastAddress) {
        // A request made during the erase is seen here on the first pass, so it is reported under
        // Writing, before any block goes out.
        if (bCancel || stop_) {
            End(OutcomeKind::Cancelled, DownloadPhase::Writing, CancelLine, nullptr);
            return;
        }
        // A block never starts inside the gap and never holds bytes from both sides of it.
        if (position == ImageLayout::GapStart) {
            // Testing for equality is enough: position grows by one and the fill loop halts at
            // GapStart. A block begun 16 bytes below it ends at index 20, and the next pass jumps
            // to GapEnd.
            position = ImageLayout::GapEnd;
        }
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first: address 0x1234 becomes 34 12 00 00.
            block[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>((static_cast<std::uint32_t>(position) >> (8 * i)) & 0xFF);
        }
        std::size_t index = 4;
        while (index < BlockSize && position < lastAddress && position != ImageLayout::GapStart) {
            block[index] = image_[static_cast<std::size_t>(position)];
            ++index;
            ++position;
            ++bytesSent_;
        }
        // Counts the 4 address bytes too, and BlockSize must fit in a byte. The vector is reused
        // at full size, so after a short block its tail holds older bytes and this length marks
        // the end.
        const auto blockLength = static_cast<std::uint8_t>(index);

        // Product in 32-bit integers, quotient in double, handed over in single precision.
        const std::int32_t product = position * 100;
        view_.BlockSent(bytesSent_, bytesTotal,
                        static_cast<float>(static_cast<double>(product) / lastAddress));

        if (!link.WriteFirmware(blockLength, block)) {
            const LinkFailure failure = link.LastFailure();
            End(KindOf(failure.cause), DownloadPhase::Writing, "Firmware write operation failed.",
                &failure);
            return;
        }
    }

    view_.Line("Firmware Write Complete.");
    view_.PhaseBegan(DownloadPhase::Completing);
    // The count handed over leaves out address bytes and the skipped gap.
    if (link.FirmwareDownloadComplete(bytesSent_)) {
        End(OutcomeKind::Completed, DownloadPhase::Completing, std::string(), nullptr);
    } else {
        const LinkFailure failure = link.LastFailure();
        End(KindOf(failure.cause), DownloadPhase::Completing, "Unable to complete the download",
            &failure);
    }
    link.ClosePort();
}
