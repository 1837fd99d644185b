#pragma once

#include "download/DownloadView.h"
#include "image/ImageLayout.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a download through the link is checked against, without a window: a view that keeps the
// sequence's lines and how the download ended, and the flash a good download leaves behind.

class LineView : public DownloadView {
public:
    void PhaseBegan(DownloadPhase) override {}
    void BlockSent(std::int32_t, std::int32_t, float) override {}
    void Line(const std::string& text) override { lines.push_back(text); }
    void Finished(const DownloadOutcome& ended) override { outcome = ended; }
    std::vector<std::string> lines;
    std::optional<DownloadOutcome> outcome;
};

// The image where a download writes (from its first address, around the gap it leaves out, up
// to the image's last byte, which is never sent), erased flash everywhere else.
inline std::vector<std::uint8_t> FlashAfterDownload(const std::vector<std::uint8_t>& image,
                                                    std::size_t flashSize) {
    std::vector<std::uint8_t> flash(flashSize, 0xFF);
    const std::size_t end = std::min(image.size() - 1, flashSize);
    for (std::size_t a = 0; a < end; ++a) {
        if (ImageLayout::Sent(static_cast<std::int64_t>(a),
                              static_cast<std::int64_t>(image.size()))) {
            flash[a] = image[a];
        }
    }
    return flash;
}
