#pragma once

#include "download/DownloadOutcome.h"

#include <cstdint>
#include <string>
#include <vector>

class DownloadView;
class TComm;
struct LinkFailure;

// Sends the firmware image through the link: prepare, erase, one write per block of up to 247
// image bytes behind a 4-byte address, then download-complete with the number of image bytes
// sent (image/ImageLayout.h says which bytes). It tells its view every step as an event, and
// keeps how the last download ended as its outcome, with the one reason every view, worker event
// and record shows for it.
class DownloadSequence {
public:
    static constexpr std::size_t BlockSize = 251; // 4 address bytes + 247 image bytes

    DownloadSequence(DownloadView& view, const std::vector<std::uint8_t>& image);

    // The click on "Send  File". An error thrown out of the download ends it (the view hears
    // Finished first) and passes on to the caller.
    void Run(TComm& link);
    // The click on "Cancel Send", looked at before each block. A download clears it once the
    // controller is prepared, so a click left over from an earlier download stops nothing.
    void Cancel() { bCancel = true; }
    // A stop that holds from any moment until a download has ended: one asked for before Run,
    // or while the controller is being prepared, stops the download at its first chance (before
    // anything is sent, or before the first block). For a program that is closing or told to
    // end, not for the button.
    void RequestStop() { stop_ = true; }

    bool Running() const { return running_; }
    std::int32_t BytesSent() const { return bytesSent_; }
    const DownloadOutcome& LastOutcome() const { return outcome_; }

private:
    void Download(TComm& link);
    // Ends the download on a step that did not succeed (link given) or on a cancel (none).
    void End(OutcomeKind kind, DownloadPhase phase, const std::string& line,
             const LinkFailure* link);
    void EndRaised(const std::string& description);

    DownloadView& view_;
    const std::vector<std::uint8_t>& image_;
    // The cancel request the window's "Cancel Send" sets: a name of the outer face, so it keeps
    // its spelling.
    bool bCancel = false;
    bool stop_ = false;
    std::int32_t bytesSent_ = 0;
    bool running_ = false;
    // Whether the download got as far as sending anything: an error before that is a set-up
    // failure, after it the line failed.
    bool sendStarted_ = false;
    DownloadOutcome outcome_;
};
