/*
 * Remembers, under one run number, which row a parent and folded name lead to and which rows were
 * seen to exist. A changed number in Enter empties both collections, and under NoRun lookups
 * answer "not known" and nothing is stored.
 */
#include "platform/registry/KeyRowCache.h"

#include <cstring>

namespace platform::reg {

void KeyRowCache::Enter(std::uint64_t run) {
    if (run != run_) {
        Forget();
        run_ = run;
    }
}

std::optional<std::int64_t> KeyRowCache::Child(std::int64_t parent, std::string_view fold) const {
    if (run_ == NoRun) {
        return std::nullopt;
    }
    const auto it = children_.find(ChildKey(parent, fold));
    if (it == children_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void KeyRowCache::RememberChild(std::int64_t parent, std::string_view fold, std::int64_t row) {
    if (run_ != NoRun) {
        children_[ChildKey(parent, fold)] = row;
        if (row != Missing) {
            alive_.insert(row);
        }
    }
}

bool KeyRowCache::Alive(std::int64_t row) const {
    return run_ != NoRun && alive_.count(row) != 0;
}

void KeyRowCache::RememberAlive(std::int64_t row) {
    if (run_ != NoRun) {
        alive_.insert(row);
    }
}

void KeyRowCache::Forget() {
    children_.clear();
    alive_.clear();
}

// The parent's fixed width keeps the pairs apart: whatever bytes a name holds, two different pairs
// cannot build the same key.
std::string KeyRowCache::ChildKey(std::int64_t parent, std::string_view fold) {
    std::string key(sizeof parent, '\0');
    std::memcpy(key.data(), &parent, sizeof parent);
    key.append(fold);
    return key;
}

} // namespace platform::reg
