#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sim {

// A noisy line between the controller and the program (--noise P --seed S): each reply is
// spoiled with probability P in one of the ways a real line spoils bytes. The same seed gives
// the same spoils for the same traffic, on any machine (the generator is our own).
class LineNoise {
public:
    enum class Spoil {
        // One bit of the acknowledgement.
        FlippedAckBit,
        // One bit of the answer.
        FlippedAnswerBit,
        // One byte of the acknowledgement or the answer never arrives.
        LostByte,
        // A byte nobody sent arrives before, between or after them.
        StrayByte,
        // The answer's length byte reads another value.
        WrongLength,
        // The answer comes again as a repeat frame.
        RepeatedAnswer,
        // The answer comes later than the link waits for it, between once and twice the late
        // time (a line that stalls): only where a late time is set.
        LateAnswer,
    };
    static constexpr int SpoilKinds = 7;
    static std::string_view Name(Spoil spoil);

    // `late`: how late a late answer comes at least; zero: answers are never late, and a seed
    // spoils exactly as it did before late answers were known.
    LineNoise(double probability, std::uint64_t seed,
              std::chrono::milliseconds late = std::chrono::milliseconds::zero());

    // Spoils one reply in place, or leaves it alone; says which way it was spoiled. A way that
    // the reply offers nothing to (no answer to flip, no delay to lengthen) is never chosen.
    std::optional<Spoil> Apply(std::vector<std::uint8_t>& ack, std::vector<std::uint8_t>& answer,
                               std::vector<std::uint8_t>& repeat,
                               std::chrono::milliseconds* delay = nullptr);

private:
    std::uint64_t Next();
    std::size_t Below(std::size_t n);

    double probability_;
    std::uint64_t state_;
    std::chrono::milliseconds late_;
};

} // namespace sim
