#include "window/TimeLeftDisplay.h"

#include <QLabel>
#include <QString>

namespace {

TransferEstimate::Clock SteadyClock() {
    return [] { return std::chrono::steady_clock::now().time_since_epoch(); };
}

} // namespace

TimeLeftDisplay::TimeLeftDisplay(QLabel& panel, TransferEstimate::Clock clock)
    : panel_(panel), clock_(clock ? std::move(clock) : SteadyClock()), estimate_(clock_) {}

std::chrono::nanoseconds TimeLeftDisplay::Now() const {
    return clock_();
}

void TimeLeftDisplay::Start(std::int64_t totalBytes) {
    estimate_.Start(totalBytes);
    active_ = true;
    shownAt_ = Now();
    panel_.setText(QString::fromStdString(TransferEstimate::Format(0, {}, {})));
    panel_.show();
}

void TimeLeftDisplay::Update(std::int64_t bytesDone, int percent) {
    if (!active_) {
        return;
    }
    // The estimate weighs time, not samples, so one sample per refresh gives the figures that one
    // per block would; the blocks in between then cost no more than a look at the clock.
    const auto now = Now();
    if (now - shownAt_ < RefreshInterval && bytesDone < estimate_.TotalBytes()) {
        return;
    }
    estimate_.Update(bytesDone);
    shownAt_ = now;
    panel_.setText(QString::fromStdString(
        TransferEstimate::Format(percent, estimate_.BytesPerSecond(), estimate_.SecondsLeft())));
}

void TimeLeftDisplay::Stop() {
    active_ = false;
    panel_.hide();
    panel_.clear();
}
