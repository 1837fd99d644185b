/*
 * Creates the timer object through ComponentService, connects a TimerEventSink to its event and
 * passes property calls on to it, turning failed result codes into RunTimeError. Create fills the
 * reference one pointer at a time, and the destructor releases whichever pointers are set, so it
 * also cleans up after a Create that threw halfway.
 */
#include "platform/component/TimerObjectRef.h"

#include "platform/component/ComponentService.h"
#include "platform/component/TimerEventSink.h"
#include "platform/component/TimerObjectInterfaces.h"
#include "platform/error/RunTimeError.h"

namespace platform {

namespace {

constexpr const char* Source = "TimerObject";

// The phrase in what completes "failed while ...", so callers pass wording such as "reading its
// Interval".
void Check(com::ResultCode rc, const char* what) {
    if (com::Succeeded(rc)) {
        return;
    }
    if (rc == com::OutOfMemory) {
        throw RunTimeError(7, Source, std::string("Out of memory while ") + what + ".");
    }
    throw RunTimeError(errors::ComponentCreation, Source,
                       std::string("The timer component failed while ") + what + " (result " +
                           std::to_string(rc) + "). Reinstall UlvoBootLoader.");
}

} // namespace

std::unique_ptr<TimerObjectRef> TimerObjectRef::Create(std::function<void()> onTimer) {
    const ComponentService::ClassInfo info{com::CLSID_TimerObject, "TimerObject",
                                           com::TimerLibraryFile};
    std::unique_ptr<TimerObjectRef> ref(new TimerObjectRef);
    // The downcast relies on IID_ITimerObject being the interface asked for; object_ takes over
    // the one reference that comes with it.
    ref->object_ = static_cast<com::ITimerObject*>(
        ComponentService::CreateInstance(info, com::IID_ITimerObject));
    void* connection = nullptr;
    Check(ref->object_->QueryInterface(com::IID_IEventConnection, &connection),
          "connecting to its Timer event");
    ref->connection_ = static_cast<com::IEventConnection*>(connection);
    ref->sink_ = new TimerEventSink(std::move(onTimer));
    Check(ref->connection_->Connect(ref->sink_, &ref->cookie_), "connecting to its Timer event");
    return ref;
}

TimerObjectRef::~TimerObjectRef() {
    if (sink_ != nullptr) {
        // Detached before disconnecting, so a tick that still arrives finds no handler and returns
        // Ok.
        sink_->Detach();
    }
    if (connection_ != nullptr) {
        // cookie_ keeps its initial 0 when Create threw before Connect, and then there is nothing
        // to disconnect.
        if (cookie_ != 0) {
            connection_->Disconnect(cookie_);
        }
        connection_->Release();
    }
    if (object_ != nullptr) {
        object_->Release();
    }
    if (sink_ != nullptr) {
        sink_->Release();
    }
}

std::int32_t TimerObjectRef::Interval() const {
    std::int32_t ms = 0;
    Check(object_->get_Interval(&ms), "reading its Interval");
    return ms;
}

void TimerObjectRef::setInterval(std::int32_t ms) {
    Check(object_->put_Interval(ms), "setting its Interval");
}

bool TimerObjectRef::Enabled() const {
    bool on = false;
    Check(object_->get_Enabled(&on), "reading Enabled");
    return on;
}

void TimerObjectRef::setEnabled(bool on) {
    Check(object_->put_Enabled(on), on ? "starting the timer" : "stopping the timer");
}

} // namespace platform
