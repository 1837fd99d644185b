/*
 * Damages one controller reply at a time from a seeded generator, so a run can be repeated. Apply
 * first draws whether to spoil at all, then lists the ways this reply allows, picks one and
 * changes the buffers in place. All draws come from the single state word, so adding, dropping or
 * reordering a draw changes what a given seed does from there on.
 */
#include "sim/LineNoise.h"

#include "sim/Frame.h"

#include <array>

namespace sim {
namespace {

// In the order of LineNoise::Spoil.
constexpr std::string_view SpoilNames[LineNoise::SpoilKinds] = {
    "acknowledgement bit flipped", "answer bit flipped", "byte lost", "stray byte",
    "wrong length byte",           "answer repeated",    "answer late"};

} // namespace

std::string_view LineNoise::Name(Spoil spoil) {
    // The enum value is the index with no range check, so names and Spoil must keep one order.
    return SpoilNames[static_cast<int>(spoil)];
}

LineNoise::LineNoise(double probability, std::uint64_t seed, std::chrono::milliseconds late)
    : probability_(probability), state_(seed), late_(late) {}

// splitmix64: small, fast, and the same sequence everywhere for a seed.
std::uint64_t LineNoise::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::size_t LineNoise::Below(std::size_t n) {
    // The result lies in 0 to n - 1; n must not be zero, which Apply ensures before each call.
    return static_cast<std::size_t>(Next() % n);
}

std::optional<LineNoise::Spoil> LineNoise::Apply(std::vector<std::uint8_t>& ack,
                                                 std::vector<std::uint8_t>& answer,
                                                 std::vector<std::uint8_t>& repeat,
                                                 std::chrono::milliseconds* delay) {
    // Leaving before the first draw means that an empty reply does not advance the generator.
    if (ack.empty() && answer.empty()) {
        return std::nullopt;
    }
    // 53 random bits as a fraction in [0, 1).
    const double draw = static_cast<double>(Next() >> 11) * 0x1.0p-53;
    // The draw stays below 1, so probability 1 spoils every reply that gets here and probability 0
    // none.
    if (draw >= probability_) {
        return std::nullopt;
    }
    // The ways this reply can be spoiled, always in this order, so a seed spoils the same way.
    std::array<Spoil, SpoilKinds> ways{};
    std::size_t count = 0;
    ways[count++] = Spoil::LostByte;
    ways[count++] = Spoil::StrayByte;
    if (!ack.empty()) {
        ways[count++] = Spoil::FlippedAckBit;
    }
    if (!answer.empty()) {
        ways[count++] = Spoil::FlippedAnswerBit;
        ways[count++] = Spoil::WrongLength;
        if (repeat.empty() && answer.size() >= 3) {
            ways[count++] = Spoil::RepeatedAnswer;
        }
        if (delay != nullptr && late_.count() > 0) {
            ways[count++] = Spoil::LateAnswer;
        }
    }
    const Spoil spoil = ways[Below(count)];
    switch (spoil) {
    case Spoil::FlippedAckBit:
        ack[Below(ack.size())] ^= static_cast<std::uint8_t>(1u << Below(8));
        break;
    case Spoil::FlippedAnswerBit:
        answer[Below(answer.size())] ^= static_cast<std::uint8_t>(1u << Below(8));
        break;
    case Spoil::LostByte: {
        // One index runs over both buffers: with 4 acknowledgement and 6 answer bytes, 5 means
        // answer byte 1.
        std::size_t at = Below(ack.size() + answer.size());
        auto& bytes = at < ack.size() ? ack : answer;
        at = at < ack.size() ? at : at - ack.size();
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    }
    case Spoil::StrayByte: {
        // Anywhere from before the acknowledgement to after the answer.
        std::size_t at = Below(ack.size() + answer.size() + 1);
        const auto stray = static_cast<std::uint8_t>(Below(256));
        if (!ack.empty() && at <= ack.size()) {
            ack.insert(ack.begin() + static_cast<std::ptrdiff_t>(at), stray);
        } else {
            at -= ack.size();
            answer.insert(answer.begin() + static_cast<std::ptrdiff_t>(at), stray);
        }
        break;
    }
    case Spoil::WrongLength:
        // Adds 1 to 255 modulo 256, so the value always changes: 5 + 1 + 254 = 260 is stored as 4.
        answer[0] = static_cast<std::uint8_t>(answer[0] + 1 + Below(255));
        break;
    case Spoil::RepeatedAnswer:
        repeat = answer;
        // Swaps the type and keeps the low four bits; the checksum must then be computed afresh.
        repeat[1] = static_cast<std::uint8_t>(Frame::TypeRepeat | (repeat[1] & 0x0Fu));
        repeat.back() = Frame::Checksum(repeat.data(), repeat.size() - 1);
        break;
    case Spoil::LateAnswer:
        *delay += late_ + std::chrono::milliseconds(Below(static_cast<std::size_t>(late_.count())));
        break;
    }
    return spoil;
}

} // namespace sim
