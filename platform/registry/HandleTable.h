#pragma once

// The open keys of this process: handle -> key row and the rights it was opened with. The
// predefined roots are not in the table; they are always open with every right.

#include "platform/registry/RegistryService.h"

#include <cstdint>
#include <unordered_map>

namespace platform::reg {

struct OpenKey {
    std::int64_t row = 0;
    std::uint32_t access = 0;
};

class HandleTable {
public:
    // A new handle for the key: never 0, never a root, never one that is open.
    KeyHandle Add(std::int64_t row, std::uint32_t access);
    // The open key behind a handle; nullptr for 0, a root, or a handle not open.
    OpenKey* Find(KeyHandle key);
    // False when the handle was not open.
    bool Remove(KeyHandle key);
    void Clear() { handles_.clear(); }

private:
    // Handles start above the small numbers a caller might pass by mistake and step by 4.
    static constexpr KeyHandle FirstHandle = 0x100;
    static constexpr KeyHandle HandleStep = 4;

    std::unordered_map<KeyHandle, OpenKey> handles_;
    KeyHandle next_ = FirstHandle;
};

} // namespace platform::reg
