#include "timer/TimerObjectFactory.h"

#include "timer/TimerObject.h"

#include <new>

namespace pulsix {

using namespace platform::com;

TimerObjectFactory& TimerObjectFactory::Instance() {
    static TimerObjectFactory factory;
    return factory;
}

ResultCode TimerObjectFactory::QueryInterface(const Guid& iid, void** object) {
    if (object == nullptr) {
        return kPointer;
    }
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
        *object = nullptr;
        return kNoInterface;
    }
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return kOk;
}

std::uint32_t TimerObjectFactory::AddRef() {
    return static_cast<std::uint32_t>(++references_);
}

std::uint32_t TimerObjectFactory::Release() {
    return static_cast<std::uint32_t>(--references_);
}

ResultCode TimerObjectFactory::CreateInstance(IUnknown* outer, const Guid& iid, void** object) {
    if (object == nullptr) {
        return kPointer;
    }
    *object = nullptr;
    if (outer != nullptr) {
        return kNoAggregation;
    }
    TimerObject* created = nullptr;
    try {
        created = new TimerObject;
    } catch (...) {
        return kOutOfMemory;
    }
    const ResultCode rc = created->QueryInterface(iid, object);
    created->Release(); // the new object goes when the interface asked for does not exist
    return rc;
}

ResultCode TimerObjectFactory::LockServer(bool lock) {
    lock ? ++locks_ : --locks_;
    return kOk;
}

} // namespace pulsix
