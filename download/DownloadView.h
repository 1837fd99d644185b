#pragma once

#include "download/DownloadOutcome.h"
#include "download/DownloadPhase.h"

#include <cstdint>
#include <string>

// What a download tells whoever watches it, as it happens: each step as it begins, each block as
// it is handed to the link, the sequence's own lines, and how it ended. The window turns these
// into its widgets, the worker into JSON lines, tests into a log. The link's lines do not pass
// through here; a watcher takes them from the link itself.
class DownloadView {
public:
    virtual ~DownloadView() = default;
    virtual void PhaseBegan(DownloadPhase phase) = 0;
    // Called before the block is written. bytesSent of bytesTotal image bytes are in the blocks
    // so far; percent is the progress the window's bar shows, reckoned from the block's end
    // address against the image's last address, so it reaches 100 at the last block.
    virtual void BlockSent(std::int32_t bytesSent, std::int32_t bytesTotal, float percent) = 0;
    virtual void Line(const std::string& text) = 0;
    // Once per download, however it ended, before the sequence returns or rethrows. The line
    // that ended it is in the outcome, not given as a Line before it.
    virtual void Finished(const DownloadOutcome& outcome) = 0;
};
