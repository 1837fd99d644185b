#pragma once

#include "platform/component/TimerObjectInterfaces.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace pulsix {

class TimerObject;

// Raises Timer on every connected sink. Failures of the handlers are ignored. Library-internal:
// only modTimer's callback calls it.
void RaiseTimer(TimerObject& object);

// An interval timer: while Enabled, raises Timer every Interval milliseconds on the thread that
// created it. Created through the class factory with one reference; the last Release destroys
// it, which stops it.
class TimerObject final : public platform::com::ITimerObject,
                          public platform::com::IEventConnection {
public:
    TimerObject();
    TimerObject(const TimerObject&) = delete;
    TimerObject& operator=(const TimerObject&) = delete;

    // The component face: no exception leaves these.
    platform::com::ResultCode QueryInterface(const platform::com::Guid& iid,
                                             void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    platform::com::ResultCode get_Interval(std::int32_t* milliseconds) override;
    platform::com::ResultCode put_Interval(std::int32_t milliseconds) override;
    platform::com::ResultCode get_Enabled(bool* enabled) override;
    platform::com::ResultCode put_Enabled(bool enabled) override;
    platform::com::ResultCode Connect(platform::com::IUnknown* sink,
                                      std::uint32_t* cookie) override;
    platform::com::ResultCode Disconnect(std::uint32_t cookie) override;

    // The library's own face; the writes throw platform::RunTimeError when the table of
    // running timers fails.
    std::int32_t Interval() const { return Interval_; }
    void setInterval(std::int32_t milliseconds);
    bool Enabled() const { return Enabled_; }
    void setEnabled(bool enabled);
    std::uint32_t TimerId() const { return TimerId_; }

    static std::int64_t LiveObjects() { return liveObjects_.load(); }

private:
    ~TimerObject();
    friend void RaiseTimer(TimerObject& object);

    struct Connection {
        std::uint32_t cookie;
        platform::com::ITimerObjectEvents* sink;
    };

    std::uint32_t TimerId_ = 0;
    std::int32_t Interval_ = 0;
    bool Enabled_ = false;

    std::atomic<std::uint32_t> references_{1};
    std::vector<Connection> connections_;
    std::uint32_t nextCookie_ = 1;

    static std::atomic<std::int64_t> liveObjects_;
};

} // namespace pulsix
