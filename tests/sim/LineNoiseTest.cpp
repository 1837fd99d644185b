// The noisy line: how often and how it spoils replies, and that a seed repeats it exactly.
#include "sim/LineNoise.h"
#include "sim/Frame.h"
#include "sim/SimCounters.h"

#include <bit>
#include <gtest/gtest.h>
#include <set>

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::LineNoise;

// The default values are one undisturbed reply, so a freshly made `Reply` also serves the tests as
// the reference that spoiled bytes are compared with.
struct Reply {
    Bytes ack = sim::Frame::EncodeAck(5);
    Bytes answer = sim::Frame::Encode(sim::Frame::TypeData, 9, {6, 0});
    Bytes repeat;
    std::chrono::milliseconds delay{0};
    std::optional<LineNoise::Spoil> spoil;
};

// One `LineNoise` serves all the replies in turn, so a result belongs to its place in the sequence
// as well as to the seed. `Apply` changes the frames in place, which is why each reply starts with
// its own clean bytes.
std::vector<Reply> Spoil(double probability, std::uint64_t seed, int replies,
                         std::chrono::milliseconds late = std::chrono::milliseconds::zero()) {
    LineNoise noise(probability, seed, late);
    std::vector<Reply> out(static_cast<std::size_t>(replies));
    for (Reply& r : out) {
        r.spoil = noise.Apply(r.ack, r.answer, r.repeat, &r.delay);
    }
    return out;
}

// Counts over the shorter length only, so a missing or extra byte at the end adds nothing. For
// example, 0x60 against 0x61 gives an XOR of 0x01, one bit.
int BitsDiffering(const Bytes& a, const Bytes& b) {
    int bits = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // The XOR of two bytes is promoted to int, and `std::popcount` takes only unsigned types,
        // hence the cast.
        bits += std::popcount(static_cast<unsigned>(a[i] ^ b[i]));
    }
    return bits;
}

TEST(LineNoise, TheSameSeedSpoilsTheSameRepliesTheSameWay) {
    const auto first = Spoil(0.3, 42, 500);
    const auto again = Spoil(0.3, 42, 500);
    const auto other = Spoil(0.3, 43, 500);
    bool differs = false;
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].spoil, again[i].spoil) << "reply " << i;
        EXPECT_EQ(first[i].ack, again[i].ack) << "reply " << i;
        EXPECT_EQ(first[i].answer, again[i].answer) << "reply " << i;
        // One difference anywhere in the 500 replies is enough; two seeds may well agree on single
        // replies.
        differs = differs || first[i].spoil != other[i].spoil || first[i].ack != other[i].ack ||
                  first[i].answer != other[i].answer;
    }
    EXPECT_TRUE(differs) << "another seed gave the very same spoils";
}

TEST(LineNoise, SpoilsAboutTheAskedShareAndNoneOnACleanLine) {
    int spoiled = 0;
    for (const Reply& r : Spoil(0.1, 7, 5000)) {
        spoiled += r.spoil ? 1 : 0;
        // Without a late time no answer is ever late.
        EXPECT_NE(r.spoil, LineNoise::Spoil::LateAnswer);
        EXPECT_EQ(r.delay.count(), 0);
    }
    // Binomial(5000, 0.1): mean 500, standard deviation about 21.
    EXPECT_GT(spoiled, 400);
    EXPECT_LT(spoiled, 600);
    for (const Reply& r : Spoil(0.0, 7, 1000)) {
        EXPECT_FALSE(r.spoil);
        EXPECT_EQ(r.ack, Reply().ack);
        EXPECT_EQ(r.answer, Reply().answer);
    }
}

TEST(LineNoise, EachWaySpoilsTheBytesAsItsNameSays) {
    const Reply clean;
    std::set<LineNoise::Spoil> seen;
    constexpr std::chrono::milliseconds Late{100};
    for (const Reply& r : Spoil(1.0, 3, 700, Late)) {
        // Must be an ASSERT: the lines below dereference the optional.
        ASSERT_TRUE(r.spoil);
        seen.insert(*r.spoil);
        // Both frames are summed because a lost or stray byte may fall in either one.
        const std::size_t before = clean.ack.size() + clean.answer.size();
        const std::size_t after = r.ack.size() + r.answer.size();
        switch (*r.spoil) {
        case LineNoise::Spoil::FlippedAckBit:
            EXPECT_EQ(BitsDiffering(r.ack, clean.ack), 1);
            EXPECT_EQ(r.answer, clean.answer);
            break;
        case LineNoise::Spoil::FlippedAnswerBit:
            EXPECT_EQ(BitsDiffering(r.answer, clean.answer), 1);
            EXPECT_EQ(r.ack, clean.ack);
            break;
        case LineNoise::Spoil::LostByte:
            EXPECT_EQ(after, before - 1);
            break;
        case LineNoise::Spoil::StrayByte:
            EXPECT_EQ(after, before + 1);
            break;
        case LineNoise::Spoil::WrongLength:
            // Only the first byte, the length, may change; the rest must match the clean answer,
            // checksum included.
            EXPECT_NE(r.answer[0], clean.answer[0]);
            EXPECT_EQ(Bytes(r.answer.begin() + 1, r.answer.end()),
                      Bytes(clean.answer.begin() + 1, clean.answer.end()));
            break;
        case LineNoise::Spoil::RepeatedAnswer:
            EXPECT_EQ(r.answer, clean.answer);
            // The repeat goes into its own buffer, with the same sequence number 9 and the same
            // data but `TypeRepeat` as its type.
            EXPECT_EQ(r.repeat, sim::Frame::Encode(sim::Frame::TypeRepeat, 9, {6, 0}));
            break;
        case LineNoise::Spoil::LateAnswer:
            EXPECT_EQ(r.ack, clean.ack);
            EXPECT_EQ(r.answer, clean.answer);
            // With `Late` at 100 ms the delay must be at least 100 ms and below 200 ms.
            EXPECT_GE(r.delay, Late);
            EXPECT_LT(r.delay, 2 * Late);
            break;
        }
        if (*r.spoil != LineNoise::Spoil::RepeatedAnswer) {
            EXPECT_TRUE(r.repeat.empty());
        }
        if (*r.spoil != LineNoise::Spoil::LateAnswer) {
            EXPECT_EQ(r.delay.count(), 0);
        }
    }
    // Without this, a kind that never came up would leave its case above unrun and the test would
    // still pass.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(LineNoise::SpoilKinds));
}

TEST(LineNoise, AReplyWithoutAnAnswerIsNeverGivenAnAnswerSpoil) {
    LineNoise noise(1.0, 11);
    for (int i = 0; i < 300; ++i) {
        Bytes ack = sim::Frame::EncodeAck(1), answer, repeat;
        const auto spoil = noise.Apply(ack, answer, repeat);
        ASSERT_TRUE(spoil);
        // These three kinds need an answer to work on; at probability 1.0 the noise must pick
        // another kind, not leave the reply alone.
        EXPECT_NE(*spoil, LineNoise::Spoil::FlippedAnswerBit);
        EXPECT_NE(*spoil, LineNoise::Spoil::WrongLength);
        EXPECT_NE(*spoil, LineNoise::Spoil::RepeatedAnswer);
        EXPECT_TRUE(repeat.empty());
    }
    Bytes none, nothing, empty;
    // With no bytes at all there is nothing to spoil, so even probability 1.0 reports no spoil.
    EXPECT_FALSE(noise.Apply(none, nothing, empty));
}

TEST(LineNoise, TheSummaryCountsWhatWasSpoiled) {
    sim::SimCounters counters;
    EXPECT_EQ(counters.Summary().find("noise"), std::string::npos);
    // The positions follow the order of the kinds in the summary text. The total is 1 + 2 + 3 + 4
    // = 10; kinds at zero are still listed, except late answers, which appear only once counted.
    counters.spoiled = {1, 2, 0, 3, 0, 4, 0};
    const std::string summary = counters.Summary();
    EXPECT_NE(summary.find("noise: 10 replies spoiled (1 acknowledgement bit flipped, 2 answer "
                           "bit flipped, 0 byte lost, 3 stray byte, 0 wrong length byte, 4 "
                           "answer repeated)"),
              std::string::npos)
        << summary;
    // Index 6 holds the late answers: the total rises from 10 to 15 and the list gains its last
    // entry.
    counters.spoiled[6] = 5;
    EXPECT_NE(counters.Summary().find("noise: 15 replies spoiled (1 acknowledgement bit flipped, "
                                      "2 answer bit flipped, 0 byte lost, 3 stray byte, 0 wrong "
                                      "length byte, 4 answer repeated, 5 answer late)"),
              std::string::npos)
        << counters.Summary();
}

} // namespace
