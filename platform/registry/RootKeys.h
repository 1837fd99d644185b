#pragma once

// The predefined roots by every name they go by: the long name the store and the registry files
// use, the four-letter short name of paths and command lines, and the handle. One table for the
// store, the registry class and ulvo-reg.

#include "platform/registry/RegistryService.h"

#include <cstddef>
#include <iterator>

namespace platform::reg {

struct RootKey {
    const char* longName;
    const char* shortName;
    KeyHandle handle;
};

// In the order that messages list them: the two a technician needs first.
inline constexpr RootKey RootKeys[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    {"HKEY_USERS", "HKUS", HKEY_USERS},
    {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG},
    {"HKEY_PERFORMANCE_DATA", "HKPD", HKEY_PERFORMANCE_DATA},
    {"HKEY_DYN_DATA", "HKDD", HKEY_DYN_DATA},
};

// The handles are consecutive, HKEY_CLASSES_ROOT first.
inline constexpr KeyHandle RootHandleFirst = HKEY_CLASSES_ROOT;
inline constexpr KeyHandle RootHandleLast = HKEY_DYN_DATA;
inline constexpr std::size_t RootCount = RootHandleLast - RootHandleFirst + 1;
static_assert(std::size(RootKeys) == RootCount);

inline constexpr bool IsRootHandle(KeyHandle key) {
    return key >= RootHandleFirst && key <= RootHandleLast;
}

// The table's entry for a predefined root handle; nullptr for any other handle.
inline constexpr const RootKey* RootByHandle(KeyHandle key) {
    for (const RootKey& root : RootKeys) {
        if (root.handle == key) {
            return &root;
        }
    }
    return nullptr;
}

} // namespace platform::reg
