#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

namespace com {
struct ITimerObject;
struct IEventConnection;
} // namespace com

class TimerEventSink;

// One counted reference to a TimerObject created at run time, with its Timer event connected.
class TimerObjectRef {
public:
    // Loads the timer library if needed and creates the object (Interval 1, not enabled).
    // onTimer runs on this thread, from its event loop, once per tick; what it throws is
    // dropped and the timer keeps running. Throws RunTimeError 429 when the library cannot be
    // found or loaded.
    static std::unique_ptr<TimerObjectRef> Create(std::function<void()> onTimer);
    ~TimerObjectRef(); // disconnects the event, releases the object (which stops it)

    TimerObjectRef(const TimerObjectRef&) = delete;
    TimerObjectRef& operator=(const TimerObjectRef&) = delete;

    // Milliseconds. A new value while running restarts the period from now, same timer.
    std::int32_t Interval() const;
    void setInterval(std::int32_t ms);
    // Setting true on a running timer does not restart it: set false, then true. When the
    // system refuses a timer, Enabled stays false and nothing is thrown.
    bool Enabled() const;
    void setEnabled(bool on);

private:
    TimerObjectRef() = default;
    com::ITimerObject* object_ = nullptr;
    com::IEventConnection* connection_ = nullptr;
    TimerEventSink* sink_ = nullptr;
    std::uint32_t cookie_ = 0;
};

} // namespace platform
