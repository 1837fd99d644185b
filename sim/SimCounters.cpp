#include "sim/SimCounters.h"

namespace sim {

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
        s += lastCompleteOk ? "ok (" + std::to_string(lastCompleteTold) + " bytes)"
                            : "FAILED (told " + std::to_string(lastCompleteTold) +
                                  " bytes, received " + std::to_string(lastCompleteReceived) + ")";
    }
    if (vanished) {
        s += "; line closed by fault";
    }
    return s;
}

} // namespace sim
