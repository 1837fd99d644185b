#pragma once

// The key rows a write batch has found or made while it holds the store's write lock. No other
// process can change the key tree then, so a path walked once in that run of the lock is not
// asked of SQLite again: an import names the same few keys in line after line, and asks for
// each new key several times before and while it makes it. The rows are known for one run only
// (a run number from CallTransactions); a run that ends, a call that is undone or a deleted key
// forgets them all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace platform::reg {

class KeyRowCache {
public:
    // The run the next lookups belong to; NoRun when no run holds the write lock, and then
    // nothing is kept. Another run than the last forgets what the last one knew.
    void Enter(std::uint64_t run);
    static constexpr std::uint64_t NoRun = 0;

    // The row of the child with the folded name `fold` below `parent` when this run knows it,
    // Missing when this run knows there is none.
    std::optional<std::int64_t> Child(std::int64_t parent, std::string_view fold) const;
    // No key has row 0: it is the roots' parent.
    static constexpr std::int64_t Missing = 0;
    // `row` Missing: there is no such child (until this run makes one and remembers it).
    void RememberChild(std::int64_t parent, std::string_view fold, std::int64_t row);
    // Whether this run has seen the row in the store.
    bool Alive(std::int64_t row) const;
    void RememberAlive(std::int64_t row);
    void Forget();

private:
    static std::string ChildKey(std::int64_t parent, std::string_view fold);

    std::uint64_t run_ = NoRun;
    // Keyed by the parent's row (its eight bytes) followed by the child's folded name.
    std::unordered_map<std::string, std::int64_t> children_;
    std::unordered_set<std::int64_t> alive_;
};

} // namespace platform::reg
