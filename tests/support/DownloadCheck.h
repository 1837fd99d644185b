#pragma once

#include "download/DownloadSequence.h"
#include "download/DownloadView.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// What a download through the link is checked against, without a window: a view that keeps its
// lines and boxes, and the flash a good download leaves behind.

class LineView : public DownloadView {
public:
    void ShowMessage(const std::string& text) override { lines.push_back(text); }
    void SetProgressMax(int) override {}
    void SetProgressValue(float) override {}
    void SetCancelVisible(bool) override {}
    void ShowMessageBox(const std::string& text, const std::string&) override {
        boxes.push_back(text);
    }
    std::vector<std::string> lines;
    std::vector<std::string> boxes;
};

// The image where a download writes (from its first address, around the gap it leaves out, up
// to the image's last byte, which is never sent), erased flash everywhere else.
inline std::vector<std::uint8_t> FlashAfterDownload(const std::vector<std::uint8_t>& image,
                                                    std::size_t flashSize) {
    std::vector<std::uint8_t> flash(flashSize, 0xFF);
    const std::size_t end = std::min(image.size() - 1, flashSize);
    for (std::size_t a = DownloadSequence::FirstAddress; a < end; ++a) {
        if (a < DownloadSequence::GapStart || a >= DownloadSequence::GapEnd) {
            flash[a] = image[a];
        }
    }
    return flash;
}
