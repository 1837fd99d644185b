#pragma once

#include <chrono>

namespace store {

// How long a store call may take before it gives up: the connect (with the server's
// authentication), and each statement from its sending to its last row. A COPY's bound
// counts from its last chunk the server took, so a long bulk load that keeps moving is not cut.
struct StoreBounds {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds statement{30'000};
};

} // namespace store
