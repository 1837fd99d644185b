#include "platform/registry/HandleTable.h"

#include "platform/registry/RootKeys.h"

namespace platform::reg {

KeyHandle HandleTable::Add(std::int64_t row, std::uint32_t access) {
    do {
        next_ += HandleStep;
        if (next_ >= RootHandleFirst || next_ < FirstHandle) {
            next_ = FirstHandle;
        }
    } while (handles_.count(next_) != 0);
    handles_[next_] = OpenKey{row, access};
    return next_;
}

OpenKey* HandleTable::Find(KeyHandle key) {
    auto it = handles_.find(key);
    return it == handles_.end() ? nullptr : &it->second;
}

bool HandleTable::Remove(KeyHandle key) {
    return handles_.erase(key) != 0;
}

} // namespace platform::reg
