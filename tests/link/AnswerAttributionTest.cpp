// Which transmission a reply belongs to, as the controller's replies arrive one by one: a late
// answer after a resend, the prepare frame and the frame after it on the same sequence number,
// replies lost on the line.
#include "link/AnswerAttribution.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One step: the link sends (command, sequence), an acknowledgement of a sequence number comes,
// or an answer comes. For a reply, the command it must belong to (0: none) and, for an
// answer, whether its transmission's acknowledgement came first.
struct Step {
    enum Kind { Send, Ack, Answer } kind;
    std::uint8_t sequence = 0;
    std::uint32_t command = 0;
    bool acknowledged = true;
};

Step Send(std::uint32_t command, std::uint8_t sequence) {
    return {Step::Send, sequence, command, false};
}
Step Ack(std::uint8_t sequence, std::uint32_t owner) {
    return {Step::Ack, sequence, owner, false};
}
Step Answer(std::uint32_t owner, bool acknowledged = true) {
    return {Step::Answer, 0, owner, acknowledged};
}

struct AttributionCase {
    const char* name;
    std::vector<Step> steps;
};

class Attribution : public ::testing::TestWithParam<AttributionCase> {};

TEST_P(Attribution, TiesEachReplyToTheTransmissionThatCausedIt) {
    AnswerAttribution attribution;
    int at = 0;
    for (const Step& step : GetParam().steps) {
        ++at;
        switch (step.kind) {
        case Step::Send:
            attribution.Sent(step.sequence, step.command);
            break;
        case Step::Ack:
            EXPECT_EQ(attribution.Acknowledged(step.sequence).value_or(0), step.command)
                << "step " << at;
            break;
        case Step::Answer: {
            const auto owner = attribution.Answered();
            EXPECT_EQ(owner ? owner->command : 0, step.command) << "step " << at;
            if (owner && step.command != 0) {
                EXPECT_EQ(owner->acknowledged, step.acknowledged) << "step " << at;
            }
            break;
        }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Attribution,
    ::testing::Values(
        AttributionCase{"OneExchange", {Send(1, 3), Ack(3, 1), Answer(1)}},
        // The erase answered after the resend: both answers are the erase's; the second arrives
        // while the first block waits and must not count for it.
        AttributionCase{"LateAnswerAfterAResend",
                        {Send(2, 0), Ack(0, 2), Send(2, 0), Answer(2), Send(3, 1), Ack(0, 2),
                         Answer(2), Ack(1, 3), Answer(3)}},
        // The prepare frame and the erase after it both carry 0; the prepare's resend is
        // answered after the erase went out.
        AttributionCase{"PrepareAndTheNextFrameOnOneNumber",
                        {Send(1, 0), Send(1, 0), Ack(0, 1), Answer(1), Send(2, 0), Ack(0, 1),
                         Answer(1), Ack(0, 2), Answer(2)}},
        // An answer without its acknowledgement belongs to the oldest transmission waiting.
        AttributionCase{"AcknowledgementLost",
                        {Send(4, 5), Answer(4, false), Send(4, 5), Ack(5, 4), Answer(4)}},
        // An answer that never came does not shift the next command's answer onto it.
        AttributionCase{"AnswerLost",
                        {Send(4, 5), Ack(5, 4), Send(4, 5), Ack(5, 4), Answer(4), Send(5, 6),
                         Ack(6, 5), Answer(5)}},
        // A frame that never reached the controller: the next one's acknowledgement ends it.
        AttributionCase{"FrameLost", {Send(6, 7), Send(7, 8), Ack(8, 7), Answer(7)}},
        AttributionCase{"ReplyToNothing", {Ack(2, 0), Answer(0), Send(1, 2), Ack(3, 0)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttributionRepeat, BelongsWhereTheAnswerItRepeatsDid) {
    AnswerAttribution attribution;
    EXPECT_FALSE(attribution.Repeated());
    attribution.Sent(1, 9);
    attribution.Acknowledged(1);
    attribution.Answered();
    ASSERT_TRUE(attribution.Repeated());
    EXPECT_EQ(attribution.Repeated()->command, 9u);
    attribution.Sent(2, 10);
    EXPECT_EQ(attribution.Repeated()->command, 9u);
}

TEST(AttributionBound, ADeadLineKeepsNoMoreThanItNeeds) {
    AnswerAttribution attribution;
    for (std::uint32_t command = 1; command <= 1000; ++command) {
        attribution.Sent(static_cast<std::uint8_t>(command % 16), command);
    }
    // Only the newest transmissions are still known: the oldest of them with the number is
    // 984 (the 32 newest are 969 to 1000), not the very first, 8.
    EXPECT_EQ(attribution.Acknowledged(8).value_or(0), 984u);
}

} // namespace
