#pragma once

#include "platform/component/TimerObjectInterfaces.h"

#include <atomic>
#include <cstdint>

namespace pulsix {

// The class factory of TimerObject. One instance lives for the library's life; its references
// and server locks only count towards DllCanUnloadNow.
class TimerObjectFactory final : public platform::com::IClassFactory {
public:
    static TimerObjectFactory& Instance();

    platform::com::ResultCode QueryInterface(const platform::com::Guid& iid,
                                             void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    platform::com::ResultCode CreateInstance(platform::com::IUnknown* outer,
                                             const platform::com::Guid& iid,
                                             void** object) override;
    platform::com::ResultCode LockServer(bool lock) override;

    // True while a client holds the factory or a lock on it.
    bool InUse() const { return references_.load() > 0 || locks_.load() > 0; }

private:
    TimerObjectFactory() = default;
    std::atomic<std::int64_t> references_{0};
    std::atomic<std::int64_t> locks_{0};
};

} // namespace pulsix
