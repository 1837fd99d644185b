/*
 * Keeps a union of intervals in an ordered map, folding each new one into those it meets and
 * moving the earliest into a running total when there are too many.
 */
#include "records/BusyTime.h"

#include <algorithm>

void BusyTime::Add(std::int64_t started, std::int64_t ended) {
    started = std::max(started, horizon_);
    if (ended <= started) {
        return;
    }
    // Merge with every open stretch it overlaps or touches.
    auto it = open_.upper_bound(started);
    // Only the nearest earlier stretch can reach started, as stretches are disjoint: with 0-10
    // open, adding 10-15 gives 0-15.
    if (it != open_.begin()) {
        const auto before = std::prev(it);
        if (before->second >= started) {
            it = before;
        }
    }
    while (it != open_.end() && it->first <= ended) {
        started = std::min(started, it->first);
        ended = std::max(ended, it->second);
        it = open_.erase(it);
    }
    open_.emplace(started, ended);
    if (open_.size() > MaxOpenStretches) {
        const auto oldest = open_.begin();
        closed_ += oldest->second - oldest->first;
        horizon_ = oldest->second;
        open_.erase(oldest);
    }
}

std::int64_t BusyTime::Milliseconds() const {
    std::int64_t total = closed_;
    for (const auto& [start, end] : open_) {
        total += end - start;
    }
    return total;
}
