#include "platform/serial/ComNameRange.h"

#include <algorithm>
#include <atomic>

namespace platform {
namespace {

std::atomic<int> highestNumber{ComNameRange::DefaultHighest};

} // namespace

int ComNameRange::Highest() {
    return highestNumber.load(std::memory_order_relaxed);
}

void ComNameRange::setHighest(int highest) {
    highestNumber.store(std::clamp(highest, 1, MostHighest), std::memory_order_relaxed);
}

} // namespace platform
