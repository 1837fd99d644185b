/*
 * Writes and removes the class-root registry entries that let the component service find the timer
 * library. Entries builds the whole list from the library path, SetText writes one item of it, and
 * Register stops at the first failure, leaving the items already written in place. Unregister
 * works from its own list of keys, so a key added to Entries needs a matching line there.
 */
#include "timer/ClassRegistration.h"

#include "platform/component/TimerObjectInterfaces.h"
#include "platform/registry/RegistryService.h"

#include <cstring>
#include <utility>
#include <vector>

namespace pulsix {

using namespace platform::com;
namespace reg = platform::reg;

namespace {

struct Entry {
    std::string key;
    std::string valueName;
    std::string text;
};

std::string ClassKey() {
    return "CLSID\\" + ToString(CLSID_TimerObject);
}

// InprocServer32 appears twice because that key carries two values, the library path and
// ThreadingModel.
std::vector<Entry> Entries(const std::string& libraryPath) {
    return {
        {ClassKey(), "", "TimerObject"},
        {ClassKey() + "\\InprocServer32", "", libraryPath},
        {ClassKey() + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {ClassKey() + "\\ProgID", "", TimerObjectProgId},
        {TimerObjectProgId, "", "TimerObject"},
        {std::string(TimerObjectProgId) + "\\CLSID", "", ToString(CLSID_TimerObject)},
        {"Interface\\" + ToString(IID_ITimerObject), "", "ITimerObject"},
        {"Interface\\" + ToString(DIID_TimerObjectEvents), "", "TimerObjectEvents"},
    };
}

std::int32_t SetText(const Entry& entry) {
    reg::KeyHandle key = 0;
    std::int32_t rc = reg::RegCreateKeyA(reg::HKEY_CLASSES_ROOT, entry.key.c_str(), &key);
    if (rc != reg::Success) {
        return rc;
    }
    // The size counts the terminating null as well: "Apartment" has 9 characters and is passed as
    // 10 bytes.
    rc = reg::RegSetValueExA(key, entry.valueName.c_str(), 0, reg::REG_SZ,
                             reinterpret_cast<const std::uint8_t*>(entry.text.c_str()),
                             static_cast<std::uint32_t>(entry.text.size() + 1));
    // The key is closed whether or not the write succeeded, and rc keeps the result of the write,
    // not of the close.
    reg::RegCloseKey(key);
    return rc;
}

} // namespace

ResultCode ClassRegistration::Register(const std::string& libraryPath) {
    try {
        for (const Entry& entry : Entries(libraryPath)) {
            if (SetText(entry) != reg::Success) {
                return RegistrationFailed;
            }
        }
        return Ok;
    } catch (...) {
        return RegistrationFailed;
    }
}

ResultCode ClassRegistration::Unregister() {
    try {
        // Children before parents: a key with subkeys cannot be deleted.
        const std::vector<std::string> keys = {
            ClassKey() + "\\InprocServer32",
            ClassKey() + "\\ProgID",
            ClassKey(),
            std::string(TimerObjectProgId) + "\\CLSID",
            TimerObjectProgId,
            "Interface\\" + ToString(IID_ITimerObject),
            "Interface\\" + ToString(DIID_TimerObjectEvents),
        };
        for (const std::string& key : keys) {
            const std::int32_t rc = reg::RegDeleteKeyA(reg::HKEY_CLASSES_ROOT, key.c_str());
            // A missing key counts as done, so this can also undo a Register that stopped halfway.
            if (rc != reg::Success && rc != reg::FileNotFound) {
                return RegistrationFailed;
            }
        }
        return Ok;
    } catch (...) {
        return RegistrationFailed;
    }
}

} // namespace pulsix
