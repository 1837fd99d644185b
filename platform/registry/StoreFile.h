#pragma once

// The registry store's file: where it lives, opening it, recognising it as ours (or setting up
// an empty file), and the words a technician reads when any of that fails.

#include "platform/registry/RootKeys.h"

#include <chrono>
#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::reg {

// Thrown inside the store to carry a result code out to the public call.
struct StoreFailure {
    std::int32_t code;
};

// Marks a SQLite file as ours ("ULVO"); a file that carries another mark is left alone.
inline constexpr int ApplicationId = 0x554C564F;
inline constexpr int SchemaVersion = 1;

// How long a call waits for another process's write transaction before it gives up (the store
// then answers AccessDenied and says the store is locked).
inline constexpr std::chrono::milliseconds BusyTimeout{5000};

// The roots are the first rows of the key table, created with the schema in handle order.
inline constexpr std::int64_t RootRowFirst = 1;
inline constexpr std::int64_t RootRowLast = RootRowFirst + static_cast<std::int64_t>(RootCount) - 1;
// Parent of the root rows: no key.
inline constexpr std::int64_t NoKey = 0;

inline constexpr std::int64_t RootRow(KeyHandle root) {
    return RootRowFirst + (root - RootHandleFirst);
}

class StoreFile {
public:
    StoreFile() = default;
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;
    ~StoreFile() { Close(); }

    // Opens the file at ResolvePath(), creating it (mode 0600, folders 0700) and its schema when
    // there is none. Throws StoreFailure with LastError() saying what failed.
    void Open(bool readOnly);
    void Close();

    sqlite3* Db() const { return db_; }
    bool IsOpen() const { return db_ != nullptr; }
    bool ReadOnly() const { return readOnly_; }
    // The file opened last.
    const std::string& Path() const { return path_; }

    // Turns a SQLite failure while doing `what` ("read", "write") into a result code and a
    // description a technician can act on, kept in LastError().
    std::int32_t Fail(int rc, const char* what);
    const std::string& LastError() const { return lastError_; }
    void ClearLastError() { lastError_.clear(); }

    static std::string ResolvePath();

    // Prepares `count` statements for the life of the open file (out[i] from sql[i]); throws
    // StoreFailure when one cannot be. FinalizeAll releases them and empties the slots.
    void PrepareAll(const char* const* sql, sqlite3_stmt** out, int count);
    static void FinalizeAll(sqlite3_stmt** stmts, int count);

private:
    int Pragma(const char* sql);
    void Exec(const std::string& sql);
    void CheckSchema();
    void CreateSchema();

    sqlite3* db_ = nullptr;
    std::string path_;
    std::string lastError_;
    bool readOnly_ = false;
    // When the wait for a lock under way began.
    std::chrono::steady_clock::time_point waitingSince_;
};

} // namespace platform::reg
