/*
 * Serves clients from one static factory that answers each CreateInstance call with a new
 * TimerObject, already queried for the interface the client asked for.
 */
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
        return Pointer;
    }
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
        *object = nullptr;
        return NoInterface;
    }
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return Ok;
}

std::uint32_t TimerObjectFactory::AddRef() {
    return static_cast<std::uint32_t>(++references_);
}

// Reaching zero deletes nothing, because the factory is a function-local static and not a heap
// object.
std::uint32_t TimerObjectFactory::Release() {
    return static_cast<std::uint32_t>(--references_);
}

ResultCode TimerObjectFactory::CreateInstance(IUnknown* outer, const Guid& iid, void** object) {
    if (object == nullptr) {
        return Pointer;
    }
    *object = nullptr;
    if (outer != nullptr) {
        return NoAggregation;
    }
    TimerObject* created = nullptr;
    try {
        created = new TimerObject;
    } catch (...) {
        return OutOfMemory;
    }
    // A new object starts with one reference. On success QueryInterface makes it two and the
    // Release below leaves one, the client's; on failure Release takes it to zero and destroys it.
    const ResultCode rc = created->QueryInterface(iid, object);
    created->Release(); // the new object goes when the interface asked for does not exist
    return rc;
}

ResultCode TimerObjectFactory::LockServer(bool lock) {
    lock ? ++locks_ : --locks_;
    return Ok;
}

} // namespace pulsix
