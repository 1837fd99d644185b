#include "link/AnswerAttribution.h"

#include <algorithm>

void AnswerAttribution::Sent(std::uint8_t sequence, std::uint32_t command) {
    waiting_.push_back(Transmission{sequence, command, false});
    if (waiting_.size() > MaxWaiting) {
        waiting_.pop_front();
    }
}

std::optional<std::uint32_t> AnswerAttribution::Acknowledged(std::uint8_t sequence) {
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [sequence](const auto& t) {
        return !t.acknowledged && t.sequence == sequence;
    });
    if (it == waiting_.end()) {
        return std::nullopt;
    }
    // The controller takes frames in order, so whatever was sent before this one has had its
    // answer already or never reached it.
    waiting_.erase(waiting_.begin(), it);
    waiting_.front().acknowledged = true;
    return waiting_.front().command;
}

std::optional<AnswerAttribution::Owner> AnswerAttribution::Answered() {
    if (waiting_.empty()) {
        lastAnswer_.reset();
        return std::nullopt;
    }
    lastAnswer_ = Owner{waiting_.front().command, waiting_.front().acknowledged};
    waiting_.pop_front();
    return lastAnswer_;
}
