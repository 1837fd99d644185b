/*
 * Returns the current wait and doubles the stored one, so 32 s is followed by 60 s, not 64 s.
 */
#include "tools/ulvo-line/RetryBackoff.h"

#include <algorithm>

std::chrono::milliseconds RetryBackoff::Next() {
    const std::chrono::milliseconds wait = next_;
    next_ = std::min(next_ * 2, Most);
    return wait;
}
