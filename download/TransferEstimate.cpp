/*
 * Keeps a running rate from the byte counts passed to Update and turns it into a percentage, a
 * time left and a line of text. Start sets the total and the time origin, so it has to come before
 * the first Update of each transfer. After that only Update reads the clock; the getters work from
 * the stored figures, so SecondsLeft does not count down between two updates.
 */
#include "download/TransferEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

double Seconds(std::chrono::nanoseconds span) {
    return std::chrono::duration<double>(span).count();
}

} // namespace

TransferEstimate::TransferEstimate(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] { return std::chrono::steady_clock::now().time_since_epoch(); };
    }
}

void TransferEstimate::Start(std::int64_t totalBytes) {
    total_ = totalBytes;
    done_ = 0;
    lastBytes_ = 0;
    rate_.reset();
    started_ = clock_();
    lastTime_ = started_;
}

void TransferEstimate::Update(std::int64_t bytesDone) {
    const std::chrono::nanoseconds now = clock_();
    done_ = bytesDone;
    if (!rate_) {
        // 3000 bytes after 1.5 s give a first rate of 2000 B/s. While the count is still zero the
        // wait goes on, so a slow start never becomes a rate of zero.
        if (now - started_ >= FirstEstimateAfter && bytesDone > 0) {
            rate_ = static_cast<double>(bytesDone) / Seconds(now - started_);
            lastTime_ = now;
            lastBytes_ = bytesDone;
        }
        return;
    }
    const double dt = Seconds(now - lastTime_);
    // A second update at the same clock reading would divide by zero. lastBytes_ stays as it was,
    // so the next sample takes in these bytes too.
    if (dt <= 0) {
        return;
    }
    const double sample = static_cast<double>(bytesDone - lastBytes_) / dt;
    // An exponential average over time, not over samples, so uneven sample spacing weighs
    // each stretch of time the same.
    const double weight = 1.0 - std::exp(-dt / Seconds(SmoothingTime));
    // After a gap of 4 s the weight is about 0.63, so a rate of 2000 B/s and a sample of 1000 B/s
    // give about 1368 B/s.
    rate_ = *rate_ + weight * (sample - *rate_);
    lastTime_ = now;
    lastBytes_ = bytesDone;
}

int TransferEstimate::Percent() const {
    if (total_ <= 0) {
        return 0;
    }
    // The division rounds down: 999 of 1000 bytes is 99, and 100 needs the full total.
    return static_cast<int>(done_ * 100 / total_);
}

std::optional<double> TransferEstimate::SecondsLeft() const {
    if (!rate_ || *rate_ <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(total_ - done_) / *rate_;
}

std::string TransferEstimate::Text() const {
    return Format(Percent(), rate_, SecondsLeft());
}

std::string TransferEstimate::Format(int percent, std::optional<double> bytesPerSecond,
                                     std::optional<double> secondsLeft) {
    std::string text = std::to_string(percent) + " %";
    if (bytesPerSecond) {
        text += "  " + FormatSpeed(*bytesPerSecond);
    }
    if (secondsLeft) {
        text += "  " + FormatDuration(*secondsLeft) + " left";
    }
    return text;
}

std::string TransferEstimate::FormatSpeed(double bytesPerSecond) {
    char text[32];
    // The limits lie where rounding would reach the next unit: 999.5 would print as "1000 B/s" and
    // so becomes "1.0 kB/s".
    if (bytesPerSecond < 999.5) {
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    } else if (bytesPerSecond < 999.95e3) {
        std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
    }
    return text;
}

std::string TransferEstimate::FormatDuration(double seconds) {
    // Rounding before the split turns 59.6 into "0:60"-free "1:00"; a negative time shows as
    // "0:00".
    const long long total = std::llround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}
