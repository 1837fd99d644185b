/*
 * Turns the controller's counters into one line of text for people. Summary appends the download,
 * noise and closed-line parts according to what happened, and uses SpoiledReplies to decide
 * whether there is noise to report.
 */
#include "sim/SimCounters.h"

#include "sim/LineNoise.h"

#include <numeric>

namespace sim {

std::uint64_t SimCounters::SpoiledReplies() const {
    // The 64-bit start value sets the type of the sum; a plain 0 would add up in int.
    return std::accumulate(spoiled.begin(), spoiled.end(), std::uint64_t{0});
}

std::string SimCounters::Summary() const {
    std::string s =
        "frames: " + std::to_string(framesReceived) + " received (" + std::to_string(resends) +
        " resends), " + std::to_string(acksSent) + " acked, " + std::to_string(answersSent) +
        " answered, " + std::to_string(acksReceived) + " acks received; " +
        std::to_string(badChecksums) + " bad checksums, " + std::to_string(framingErrors) +
        " framing errors; " + std::to_string(bytesWritten) + " bytes written; ";
    if (completes == 0) {
        s += "no download complete";
    } else {
        s += std::to_string(completes) + " download complete, last ";
        // A failed download shows both counts, so the shortfall or excess can be read off.
        s += lastCompleteOk ? "ok (" + std::to_string(lastCompleteTold) + " bytes)"
                            : "FAILED (told " + std::to_string(lastCompleteTold) +
                                  " bytes, received " + std::to_string(lastCompleteReceived) + ")";
    }
    if (SpoiledReplies() > 0) {
        s += "; noise: " + std::to_string(SpoiledReplies()) + " replies spoiled (";
        for (int kind = 0; kind < LineNoise::SpoilKinds; ++kind) {
            const auto spoil = static_cast<LineNoise::Spoil>(kind);
            // Late answers happen only where asked for: a summary without them reads as before.
            if (spoil == LineNoise::Spoil::LateAnswer && spoiled[kind] == 0) {
                continue;
            }
            // Kind 0 is never skipped, so the list cannot begin with a comma.
            s += std::string(kind == 0 ? "" : ", ") + std::to_string(spoiled[kind]) + " " +
                 std::string(LineNoise::Name(spoil));
        }
        s += ")";
    }
    if (vanished) {
        s += "; line closed by fault";
    }
    return s;
}

} // namespace sim
