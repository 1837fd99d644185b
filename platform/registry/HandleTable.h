#pragma once

// The open keys of this process: handle -> key row, the rights it was opened with, and where
// its last enumerations stopped. The predefined roots are always open, with every right.

#include "platform/registry/StoreFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace platform::reg {

// Where the last enumeration of subkeys (or of values) on a handle stopped, so that the next
// index is found by one step from there instead of by counting from the start. It holds only
// while the store is unchanged: any change, by this process or another, can move the entries.
struct EnumCursor {
    bool valid = false;
    // The store's data version when the cursor was set.
    std::uint32_t version = 0;
    std::uint32_t index = 0;
    // Subkeys: the folded name at index (subkeys are ordered by it). Values: the row id at
    // index (values are ordered by it).
    std::string fold;
    std::int64_t id = 0;
};

struct OpenKey {
    std::int64_t row = 0;
    std::uint32_t access = 0;
    EnumCursor subkeys;
    EnumCursor values;
};

class HandleTable {
public:
    HandleTable();

    // A new handle for the key: never 0, never a root, never one that is open.
    KeyHandle Add(std::int64_t row, std::uint32_t access);
    // The open key behind a handle, roots included; nullptr for 0 or a handle not open.
    OpenKey* Find(KeyHandle key);
    // False when the handle was not open. A root cannot be closed: true, and it stays open.
    bool Remove(KeyHandle key);
    // Forgets every handle and every cursor.
    void Clear();

private:
    // Handles start above the small numbers a caller might pass by mistake and step by 4.
    static constexpr KeyHandle FirstHandle = 0x100;
    static constexpr KeyHandle HandleStep = 4;

    std::unordered_map<KeyHandle, OpenKey> handles_;
    std::array<OpenKey, RootCount> roots_;
    KeyHandle next_ = FirstHandle;
};

} // namespace platform::reg
