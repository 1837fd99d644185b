#pragma once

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
    };
    static constexpr int SpoilKinds = 6;
    static std::string_view Name(Spoil spoil);

    LineNoise(double probability, std::uint64_t seed);

    // Spoils one reply in place, or leaves it alone; says which way it was spoiled. A way that
    // the reply offers nothing to (no answer to flip) is never chosen.
    std::optional<Spoil> Apply(std::vector<std::uint8_t>& ack, std::vector<std::uint8_t>& answer,
                               std::vector<std::uint8_t>& repeat);

private:
    std::uint64_t Next();
    std::size_t Below(std::size_t n);

    double probability_;
    std::uint64_t state_;
};

} // namespace sim
