#pragma once

// A batch of registry calls for as long as it lives (see BeginBatch in RegistryService.h).

#include "platform/registry/RegistryService.h"

#include <cstdint>

namespace platform::reg {

class CallBatch {
public:
    explicit CallBatch(BatchKind kind) { BeginBatch(kind); }
    ~CallBatch() {
        if (!ended_) {
            EndBatch();
        }
    }
    CallBatch(const CallBatch&) = delete;
    CallBatch& operator=(const CallBatch&) = delete;

    // Ends the batch now: Success, or the code of its first commit that failed.
    std::int32_t End() {
        ended_ = true;
        return EndBatch();
    }

private:
    bool ended_ = false;
};

} // namespace platform::reg
