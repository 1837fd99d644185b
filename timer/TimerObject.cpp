#include "timer/TimerObject.h"

#include "platform/error/RunTimeError.h"
#include "timer/modTimer.h"

#include <algorithm>
#include <new>

namespace pulsix {

using namespace platform::com;

std::atomic<std::int64_t> TimerObject::liveObjects_{0};

namespace {
// Maps the library's own failures onto result codes at the component boundary.
template <typename Action> ResultCode Guarded(Action&& action) noexcept {
    try {
        action();
        return Ok;
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    } catch (const platform::RunTimeError& error) {
        return error.Number() == platform::errors::InvalidArgument ? InvalidArgument : Fail;
    } catch (...) {
        return Fail;
    }
}
} // namespace

TimerObject::TimerObject() {
    modTimer::EnsureActiveTimers();
    Interval_ = 1;
    ++liveObjects_;
}

TimerObject::~TimerObject() {
    // The table's entry does not keep this object alive, so it must be gone before the memory.
    try {
        setEnabled(false);
    } catch (...) {
    }
    for (const Connection& connection : connections_) {
        connection.sink->Release();
    }
    --liveObjects_;
}

void TimerObject::setInterval(std::int32_t milliseconds) {
    if (milliseconds == Interval_) {
        return;
    }
    Interval_ = milliseconds;
    if (Enabled_) {
        modTimer::ResetSystemTimer(Interval_, TimerId_);
    }
}

void TimerObject::setEnabled(bool enabled) {
    // Enabling a running timer does not restart its period; callers that want a fresh period
    // switch it off first.
    if (enabled == Enabled_) {
        return;
    }
    if (enabled) {
        TimerId_ = modTimer::StartSystemTimer(Interval_);
        if (TimerId_ == 0) {
            return; // refused: the caller sees it only in Enabled
        }
        Enabled_ = true;
        modTimer::Enter(TimerId_, this);
    } else {
        modTimer::StopSystemTimer(TimerId_);
        Enabled_ = false;
        modTimer::Remove(TimerId_);
    }
}

void RaiseTimer(TimerObject& object) {
    // A handler may release the last reference to the object that is ticking; hold one for the
    // duration so the connection list below is not freed under us.
    object.AddRef();
    // Handlers may connect or disconnect while they run: walk a snapshot, and skip a sink that
    // an earlier handler has disconnected.
    const std::vector<TimerObject::Connection> snapshot = object.connections_;
    for (const TimerObject::Connection& connection : snapshot) {
        connection.sink->AddRef();
    }
    for (const TimerObject::Connection& connection : snapshot) {
        const bool stillConnected =
            std::any_of(object.connections_.begin(), object.connections_.end(),
                        [&](const auto& c) { return c.cookie == connection.cookie; });
        if (!stillConnected) {
            continue;
        }
        try {
            connection.sink->Timer();
        } catch (...) {
        }
    }
    for (const TimerObject::Connection& connection : snapshot) {
        connection.sink->Release();
    }
    object.Release();
}

ResultCode TimerObject::QueryInterface(const Guid& iid, void** object) {
    if (object == nullptr) {
        return Pointer;
    }
    if (iid == IID_IUnknown || iid == IID_ITimerObject) {
        *object = static_cast<ITimerObject*>(this);
    } else if (iid == IID_IEventConnection) {
        *object = static_cast<IEventConnection*>(this);
    } else {
        *object = nullptr;
        return NoInterface;
    }
    AddRef();
    return Ok;
}

std::uint32_t TimerObject::AddRef() {
    return ++references_;
}

std::uint32_t TimerObject::Release() {
    const std::uint32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

ResultCode TimerObject::get_Interval(std::int32_t* milliseconds) {
    if (milliseconds == nullptr) {
        return Pointer;
    }
    *milliseconds = Interval_;
    return Ok;
}

ResultCode TimerObject::put_Interval(std::int32_t milliseconds) {
    return Guarded([&] { setInterval(milliseconds); });
}

ResultCode TimerObject::get_Enabled(bool* enabled) {
    if (enabled == nullptr) {
        return Pointer;
    }
    *enabled = Enabled_;
    return Ok;
}

ResultCode TimerObject::put_Enabled(bool enabled) {
    return Guarded([&] { setEnabled(enabled); });
}

ResultCode TimerObject::Connect(IUnknown* sink, std::uint32_t* cookie) {
    if (sink == nullptr || cookie == nullptr) {
        return Pointer;
    }
    void* events = nullptr;
    if (!Succeeded(sink->QueryInterface(DIID_TimerObjectEvents, &events)) || events == nullptr) {
        return CannotConnect;
    }
    auto* eventSink = static_cast<ITimerObjectEvents*>(events); // keeps the reference QI gave
    const ResultCode rc = Guarded([&] { connections_.push_back({nextCookie_, eventSink}); });
    if (!Succeeded(rc)) {
        eventSink->Release();
        return rc;
    }
    *cookie = nextCookie_++;
    return Ok;
}

ResultCode TimerObject::Disconnect(std::uint32_t cookie) {
    const auto found = std::find_if(connections_.begin(), connections_.end(),
                                    [&](const Connection& c) { return c.cookie == cookie; });
    if (found == connections_.end()) {
        return NoConnection;
    }
    ITimerObjectEvents* sink = found->sink;
    connections_.erase(found);
    sink->Release();
    return Ok;
}

} // namespace pulsix
