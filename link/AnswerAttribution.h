#pragma once

#include <cstdint>
#include <deque>
#include <optional>

// Which of the link's transmissions an acknowledgement or an answer from the controller
// belongs to (docs/protocol.md, "Which transmission an answer belongs to").
//
// The controller takes one frame at a time, in the order it arrives: it acknowledges a good
// data frame as it takes it in, answers it once carried out, and only then takes in the next.
// So after a frame has been sent twice (its answer came late) the controller's replies to both
// transmissions arrive one pair after the other, and the second pair would satisfy whatever
// command comes next unless each reply is tied to the transmission that caused it. Sequence
// numbers alone cannot do it: a resend carries its frame's number, and the prepare frame and
// the frame after it may carry the same one.
class AnswerAttribution {
public:
    // The command a reply belongs to, and whether its transmission's acknowledgement came first.
    struct Owner {
        std::uint32_t command = 0;
        bool acknowledged = false;
    };

    // A transmission (a new frame or a resend) of `command` with this sequence number.
    void Sent(std::uint8_t sequence, std::uint32_t command);
    // An acknowledgement: it belongs to the oldest transmission with its sequence number that
    // has none yet; every transmission sent before that one is done (answered or lost). Empty
    // when no transmission waits for an acknowledgement with that number.
    std::optional<std::uint32_t> Acknowledged(std::uint8_t sequence);
    // A new answer: it belongs to the oldest transmission still waiting for one, the
    // acknowledged one if there is one (the controller answers what it took in last); one whose
    // acknowledgement was lost on the line otherwise. Empty when nothing waits.
    std::optional<Owner> Answered();
    // A repeat of the last answer belongs where that answer did.
    std::optional<Owner> Repeated() const { return lastAnswer_; }

private:
    struct Transmission {
        std::uint8_t sequence = 0;
        std::uint32_t command = 0;
        bool acknowledged = false;
    };
    // More than this many transmissions without a reply are lost on the line; the oldest are
    // forgotten so a dead line cannot grow the list.
    static constexpr std::size_t MaxWaiting = 32;

    // Sent and not yet answered, oldest first; only the first can be acknowledged.
    std::deque<Transmission> waiting_;
    std::optional<Owner> lastAnswer_;
};
