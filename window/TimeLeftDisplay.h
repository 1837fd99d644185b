#pragma once

#include "download/TransferEstimate.h"

#include <chrono>
#include <cstdint>

class QLabel;

// Speed and time left while the image is being written, in a status bar panel just below the
// progress bar that shows only while a download runs: "42 %  1.9 kB/s  2:41 left". The text
// changes once a second at most, so it can be read, and the panel is blank and hidden again once
// the download ends.
class TimeLeftDisplay {
public:
    // A second is the smallest unit the text shows, so the text is not changed more often than
    // it could tell something new.
    static constexpr std::chrono::milliseconds RefreshInterval{1000};

    // The clock is the estimate's; tests give a fake one.
    explicit TimeLeftDisplay(QLabel& panel, TransferEstimate::Clock clock = {});

    // The write phase begins: totalBytes are to be sent.
    void Start(std::int64_t totalBytes);
    // After each block, with the image bytes sent so far and the bar's own percent (which counts
    // addresses, not bytes, so the text always agrees with the bar).
    void Update(std::int64_t bytesDone, int percent);
    // The download ended, however it ended.
    void Stop();

    bool Active() const { return active_; }

private:
    std::chrono::nanoseconds Now() const;

    QLabel& panel_;
    TransferEstimate::Clock clock_;
    TransferEstimate estimate_;
    bool active_ = false;
    std::chrono::nanoseconds shownAt_{};
};
