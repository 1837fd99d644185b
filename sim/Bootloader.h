#pragma once

#include "sim/ControllerOptions.h"
#include "sim/FaultHits.h"
#include "sim/FlashMemory.h"
#include "sim/Frame.h"
#include "sim/SimCounters.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace sim {

// The bootloader's command handling, free of any line or clock: a good frame from the program
// goes in, the bytes to send back (and when) come out. Injected faults are applied here.
class Bootloader {
public:
    static constexpr std::uint8_t PrepareDownload = 1;
    static constexpr std::uint8_t EraseFirmware = 2;
    static constexpr std::uint8_t WriteFirmware = 3;
    static constexpr std::uint8_t DownloadComplete = 4;
    static constexpr std::uint8_t OperationStatus = 6;

    struct Reply {
        std::vector<std::uint8_t> ack;    // sent at once; empty: none
        std::vector<std::uint8_t> answer; // sent after `delay`; empty: none
        std::vector<std::uint8_t> repeat; // sent right after the answer; empty: none
        std::chrono::milliseconds delay{0};
        // The line holds the acknowledgement and the answer this long (a stalled serial server).
        std::chrono::milliseconds hold{0};
        bool vanish = false;   // close the line instead of replying
        bool complete = false; // a download-complete was answered with status 0
    };

    explicit Bootloader(const ControllerOptions& options);

    // A frame whose checksum was right.
    Reply OnFrame(const Frame& frame);

    const FlashMemory& Flash() const { return flash_; }
    SimCounters& Counters() { return counters_; }
    const SimCounters& Counters() const { return counters_; }

private:
    // Counts the frame; true for a command (a data frame with a body).
    bool CountReceived(const Frame& frame);
    // Tells a new command from a resend of the last one.
    void TrackTransmission(const Frame& frame, std::uint8_t code);
    FaultHits HitsFor(std::uint8_t code) const;
    // The command's operation status: injected, repeated for a resend, or from carrying it out.
    std::uint8_t Carry(const Frame& frame, const FaultHits& hits);
    void AddAnswer(Reply& reply, std::uint8_t result, const FaultHits& hits);
    // The answer as the injected line faults leave it.
    static void Garble(std::vector<std::uint8_t>& answer, const FaultHits& hits);
    std::uint8_t Execute(std::uint8_t code, const std::vector<std::uint8_t>& data);

    ControllerOptions options_;
    FlashMemory flash_;
    SimCounters counters_;
    std::uint8_t txSequence_ = 0;
    std::vector<std::uint8_t> lastFrame_;
    int transmission_ = 0;
    bool carriedOut_ = false; // the current command has been carried out once
    std::uint8_t lastStatus_ = 0;
    std::array<int, 256> occurrences_{};
    std::uint32_t downloadBytes_ = 0;
};

} // namespace sim
