#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Speed and time left of a transfer, smoothed so the figures a person watches do not jump from
// block to block: the first estimate waits for a second of data and is the average since the
// start; later samples move it with a time constant of a few seconds. The clock is injectable
// so the figures can be tested against a fake one.
class TransferEstimate {
public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    static constexpr std::chrono::milliseconds FirstEstimateAfter{1000};
    static constexpr std::chrono::milliseconds SmoothingTime{4000};

    // A steady clock by default.
    explicit TransferEstimate(Clock clock = {});

    // Starts over for a transfer of totalBytes, with nothing done yet.
    void Start(std::int64_t totalBytes);
    void Update(std::int64_t bytesDone);

    std::int64_t TotalBytes() const { return total_; }
    std::int64_t BytesDone() const { return done_; }
    int Percent() const;
    std::optional<double> BytesPerSecond() const { return rate_; }
    std::optional<double> SecondsLeft() const;

    // "42 %  1.9 kB/s  2:41 left", or "42 %" before an estimate exists.
    std::string Text() const;
    static std::string Format(int percent, std::optional<double> bytesPerSecond,
                              std::optional<double> secondsLeft);
    // "950 B/s", "1.9 kB/s", "1.2 MB/s" (decimal units, as line speeds are given).
    static std::string FormatSpeed(double bytesPerSecond);
    // "2:41", "1:02:03".
    static std::string FormatDuration(double seconds);

private:
    Clock clock_;
    std::chrono::nanoseconds started_{};
    std::chrono::nanoseconds lastTime_{};
    std::int64_t lastBytes_ = 0;
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
    std::optional<double> rate_;
};
