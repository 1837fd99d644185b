#pragma once

#include "platform/component/TimerObjectInterfaces.h"

#include <atomic>
#include <functional>

namespace platform {

// The program's side of a TimerObject's Timer event: forwards each tick to a function.
class TimerEventSink final : public com::ITimerObjectEvents {
public:
    explicit TimerEventSink(std::function<void()> onTimer) : onTimer_(std::move(onTimer)) {}

    com::ResultCode QueryInterface(const com::Guid& iid, void** object) override;
    std::uint32_t AddRef() override { return ++references_; }
    std::uint32_t Release() override;
    // Nothing thrown by the handler crosses into the library.
    com::ResultCode Timer() override;

    // After this, ticks already on their way reach nobody.
    void Detach() { onTimer_ = nullptr; }

private:
    ~TimerEventSink() = default;
    std::function<void()> onTimer_;
    std::atomic<std::uint32_t> references_{1};
};

} // namespace platform
