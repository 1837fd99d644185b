// The library's only exported symbols: the four entry points of an in-process component server.
// Everything else is hidden (see Pulsix.map), so two copies of the platform layers, the
// program's and ours, never bind to each other.

#include "platform/component/TimerObjectInterfaces.h"
#include "timer/ClassRegistration.h"
#include "timer/TimerObject.h"
#include "timer/TimerObjectFactory.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

using namespace platform::com;

namespace {
// The path this library was loaded from, made absolute so the registration still holds when
// the program runs from another folder.
std::string OwnPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnPath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) != nullptr ? std::string(resolved)
                                                         : std::string(info.dli_fname);
}
} // namespace

#define PULSIX_EXPORT extern "C" __attribute__((visibility("default")))

PULSIX_EXPORT ResultCode DllRegisterServer() {
    const std::string path = OwnPath();
    if (path.empty()) {
        return RegistrationFailed;
    }
    return pulsix::ClassRegistration::Register(path);
}

PULSIX_EXPORT ResultCode DllUnregisterServer() {
    return pulsix::ClassRegistration::Unregister();
}

PULSIX_EXPORT ResultCode DllGetClassObject(const Guid& clsid, const Guid& iid, void** object) {
    if (object == nullptr) {
        return Pointer;
    }
    *object = nullptr;
    if (clsid != CLSID_TimerObject) {
        return ClassNotAvailable;
    }
    return pulsix::TimerObjectFactory::Instance().QueryInterface(iid, object);
}

PULSIX_EXPORT ResultCode DllCanUnloadNow() {
    const bool inUse =
        pulsix::TimerObject::LiveObjects() > 0 || pulsix::TimerObjectFactory::Instance().InUse();
    return inUse ? False : Ok;
}
