/*
 * Counts references to the event sink and turns each Timer call from the library into a call of
 * the stored function, answering with result codes.
 */
#include "platform/component/TimerEventSink.h"

namespace platform {

com::ResultCode TimerEventSink::QueryInterface(const com::Guid& iid, void** object) {
    if (object == nullptr) {
        return com::Pointer;
    }
    if (iid != com::IID_IUnknown && iid != com::DIID_TimerObjectEvents) {
        *object = nullptr;
        return com::NoInterface;
    }
    *object = static_cast<com::ITimerObjectEvents*>(this);
    AddRef();
    return com::Ok;
}

std::uint32_t TimerEventSink::Release() {
    // The count is kept in a local because references_ no longer exists once the sink has deleted
    // itself.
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
        return com::Ok;
    }
    try {
        handler();
        return com::Ok;
    } catch (...) {
        return com::Fail;
    }
}

} // namespace platform
