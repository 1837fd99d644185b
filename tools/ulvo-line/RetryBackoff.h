#pragma once

#include <chrono>

// How long the forwarder waits before it tries an unreachable store again: 1 s, doubling with
// each failure up to 60 s, and from 1 s again once the store has answered.
class RetryBackoff {
public:
    static constexpr std::chrono::milliseconds First{1000};
    static constexpr std::chrono::milliseconds Most{60'000};

    // The wait before the next try, and doubles the one after it.
    std::chrono::milliseconds Next();
    void Reset() { next_ = First; }

private:
    std::chrono::milliseconds next_ = First;
};
