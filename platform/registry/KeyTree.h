#pragma once

// The key tree and its values as SQL over the store's connection: one prepared statement per
// question, each bound with parameters (names and data never become SQL text). The transactions
// around them are CallTransactions'.

#include "platform/registry/HandleTable.h"
#include "platform/registry/KeyRowCache.h"
#include "platform/registry/StoreFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace platform::reg {

struct StoredValue {
    std::string name;
    std::uint32_t type = REG_NONE;
    std::string data;
};

class KeyTree {
public:
    explicit KeyTree(StoreFile& file) : file_(file) {}
    KeyTree(const KeyTree&) = delete;
    KeyTree& operator=(const KeyTree&) = delete;
    ~KeyTree() { Finalize(); }

    // Prepares the statements once the file is open; Finalize before the file closes.
    void Prepare();
    void Finalize();

    // Splits a subkey path into its levels. One trailing "\" is tolerated; an empty level
    // anywhere else, or a level longer than the platform allows, is a bad argument.
    static std::vector<std::string_view> Levels(const char* subKey);

    // The calls from now on belong to the run of the write lock `run` (KeyRowCache::NoRun
    // when the store's write lock is not held for a batch): within a run the rows found are
    // kept for the next calls.
    void EnterRun(std::uint64_t run) { cache_.Enter(run); }

    bool KeyRowAlive(std::int64_t row);
    // The row below `row` that the levels name; FileNotFound when one is missing.
    std::int64_t Walk(std::int64_t row, const std::vector<std::string_view>& levels);
    // As Walk; nothing when a level is missing.
    std::optional<std::int64_t> Find(std::int64_t row, const std::vector<std::string_view>& levels);
    // As Walk, creating the missing levels.
    std::int64_t WalkCreating(std::int64_t row, const std::vector<std::string_view>& levels);
    // Deletes a key without subkeys, with its values. Roots and keys with subkeys: AccessDenied.
    void DeleteKey(std::int64_t row);

    // The subkey at index in case-insensitive order, and the value at index in creation order.
    // Asked for index i + 1 (or i again) after i on the same cursor, with the store unchanged
    // since, they step on from there: enumerating n entries costs n steps, not n * n / 2.
    // Any other index, or any change to the store, counts from the start as a fresh call.
    std::optional<std::string> ChildName(std::int64_t row, std::uint32_t index, EnumCursor& cursor);
    std::optional<StoredValue> ValueByIndex(std::int64_t row, std::uint32_t index,
                                            EnumCursor& cursor);
    std::optional<StoredValue> ValueByName(std::int64_t row, std::string_view name);
    void SetValue(std::int64_t row, std::string_view name, std::uint32_t type,
                  const std::string& data);
    // FileNotFound when there is no such value.
    void DeleteValue(std::int64_t row, std::string_view name);

private:
    enum Stmt {
        KeyAlive,
        FindChild,
        InsertKey,
        HasChildren,
        DeleteKeyRow,
        DeleteKeyValues,
        ChildAt,
        ChildAfter,
        ChildFrom,
        ValueIdAt,
        ValueIdAfter,
        ValueById,
        GetValue,
        UpdateValue,
        InsertValue,
        DeleteValueRow,
        StmtCount
    };

    // Refuses a write early in a store that cannot be written; the write itself happens inside
    // the transaction CallTransactions opened for the call.
    void RequireWritable();
    std::optional<std::int64_t> FindChildRow(std::int64_t parent, std::string_view name);
    // Counts every change to the store, by this connection or any other; read inside the
    // call's transaction, after its first statement took the read lock. The file's own count
    // moves only when a transaction commits, and a batch of calls shares one, so this
    // connection's writes are counted here as well.
    std::uint32_t DataVersion();
    // Whether the cursor still stands where the last call left it, for a call asking for index.
    bool CanStep(const EnumCursor& cursor, std::uint32_t index, std::uint32_t version) const;
    int Step(sqlite3_stmt* s);
    void StepDone(sqlite3_stmt* s);

    StoreFile& file_;
    std::array<sqlite3_stmt*, StmtCount> stmts_{};
    // Write calls of this connection, counted by RequireWritable.
    std::uint32_t writes_ = 0;
    KeyRowCache cache_;
};

} // namespace platform::reg
