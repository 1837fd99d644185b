/*
 * Hands out handle numbers from a counter and keeps the open keys behind them, with the roots in
 * an array of their own.
 */
#include "platform/registry/HandleTable.h"

namespace platform::reg {

HandleTable::HandleTable() {
    Clear();
}

KeyHandle HandleTable::Add(std::int64_t row, std::uint32_t access) {
    do {
        next_ += HandleStep;
        // Starts over below the root range or after the counter overflowed. Since next_ steps
        // before use, the first handle is 0x104, and 0x100 comes only after a wrap.
        if (next_ >= RootHandleFirst || next_ < FirstHandle) {
            next_ = FirstHandle;
        }
    } while (handles_.count(next_) != 0);
    handles_[next_] = OpenKey{row, access, {}, {}};
    return next_;
}

OpenKey* HandleTable::Find(KeyHandle key) {
    if (IsRootHandle(key)) {
        return &roots_[key - RootHandleFirst];
    }
    auto it = handles_.find(key);
    return it == handles_.end() ? nullptr : &it->second;
}

bool HandleTable::Remove(KeyHandle key) {
    return IsRootHandle(key) || handles_.erase(key) != 0;
}

void HandleTable::Clear() {
    handles_.clear();
    for (KeyHandle root = RootHandleFirst; root <= RootHandleLast; ++root) {
        roots_[root - RootHandleFirst] = OpenKey{RootRow(root), KEY_ALL_ACCESS, {}, {}};
    }
}

} // namespace platform::reg
