#include "platform/component/TimerEventSink.h"

namespace platform {

com::ResultCode TimerEventSink::QueryInterface(const com::Guid& iid, void** object) {
    if (object == nullptr) {
        return com::kPointer;
    }
    if (iid != com::IID_IUnknown && iid != com::DIID_TimerObjectEvents) {
        *object = nullptr;
        return com::kNoInterface;
    }
    *object = static_cast<com::ITimerObjectEvents*>(this);
    AddRef();
    return com::kOk;
}

std::uint32_t TimerEventSink::Release() {
    const std::uint32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

com::ResultCode TimerEventSink::Timer() {
    // A copy: the handler may destroy the reference that owns this sink.
    const std::function<void()> handler = onTimer_;
    if (!handler) {
        return com::kOk;
    }
    try {
        handler();
        return com::kOk;
    } catch (...) {
        return com::kFail;
    }
}

} // namespace platform
