#pragma once

#include "flash/TransferEstimate.h"

#include <chrono>
#include <cstdint>

class QProgressBar;

// Speed and time left in the progress bar's own text while the image is being written, where
// the technician's eye already is: "42 %  1.9 kB/s  2:41 left". The text changes once a second
// at most, so it can be read, and is blank again once the download ends.
class TimeLeftDisplay {
public:
    // A second is the smallest unit the text shows. Each change repaints the whole bar, which
    // costs the window more than everything else it does for a block on a 19200-baud line, so
    // the text is not changed more often than it could tell something new.
    static constexpr std::chrono::milliseconds RefreshInterval{1000};

    // The clock is the estimate's; tests give a fake one.
    explicit TimeLeftDisplay(QProgressBar& bar, TransferEstimate::Clock clock = {});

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

    QProgressBar& bar_;
    TransferEstimate::Clock clock_;
    TransferEstimate estimate_;
    bool active_ = false;
    std::chrono::nanoseconds shownAt_{};
};
