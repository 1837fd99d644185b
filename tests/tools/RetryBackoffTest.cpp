// The forwarder's waits before it tries an unreachable store again, as its line promises: 1 s,
// doubling up to 60 s, from 1 s again once the store has answered.
#include "tools/ulvo-line/RetryBackoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RetryBackoffTest, DoublesFromOneSecondToAMinuteAndStartsOverOnceAnswered) {
    RetryBackoff backoff;
    std::vector<long> seconds;
    for (int i = 0; i < 9; ++i) {
        seconds.push_back(static_cast<long>(backoff.Next().count() / 1000));
    }
    EXPECT_EQ(seconds, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
    backoff.Reset();
    EXPECT_EQ(backoff.Next(), std::chrono::seconds(1));
}

} // namespace
