#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sim {

struct SimCounters {
    std::uint64_t framesReceived = 0; // good data frames from the program, resends included
    std::uint64_t resends = 0;        // of those, repeats of the previous frame
    std::uint64_t acksReceived = 0;   // the program's acknowledgements of our answers
    std::uint64_t acksSent = 0;
    std::uint64_t answersSent = 0;
    std::uint64_t repeatsSent = 0;
    std::uint64_t badChecksums = 0;
    std::uint64_t framingErrors = 0; // length bytes below 3, frames abandoned half-way
    std::uint64_t otherFrames = 0;   // good frames of a type the controller does not take
    std::uint64_t bytesWritten = 0;  // image bytes programmed, each block counted once
    std::uint64_t completes = 0;     // download-complete commands carried out
    bool lastCompleteOk = false;
    std::uint32_t lastCompleteTold = 0;     // count the program sent
    std::uint32_t lastCompleteReceived = 0; // image bytes received in that download
    bool vanished = false;
    // Replies a noisy line spoiled, by the way they were spoiled (LineNoise::Spoil order).
    std::array<std::uint64_t, 7> spoiled{};
    std::uint64_t SpoiledReplies() const;

    // One line for people: "frames: 2076 received, ..."
    std::string Summary() const;
};

} // namespace sim
