#include "platform/registry/StoreFile.h"

#include "platform/error/RunTimeError.h"
#include "platform/folders/PrivateFolders.h"
#include "platform/folders/XdgFolders.h"
#include "platform/registry/NameFold.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::reg {
namespace {

// The name column keeps the spelling and fold holds its FoldName form, so UNIQUE refuses two names
// under one parent or key that fold alike. AUTOINCREMENT does not give a deleted row's id to a new
// row.
const char* const SchemaSql =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name BLOB NOT NULL, fold BLOB NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
    " name BLOB NOT NULL, fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
    " UNIQUE(key, fold));";

// SQLite's own busy timeout naps up to 100 ms between tries, so the lock can stand free for that
// long before a waiting writer notices; with writers taking turns (a batch gives way to them) that
// idle time would be paid at every turn. Short naps cost a waiting process next to nothing.
constexpr std::chrono::milliseconds LongestNap{10};

int WaitForLock(void* data, int tries) {
    auto& since = *static_cast<std::chrono::steady_clock::time_point*>(data);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0) {
        since = now;
    } else if (now - since >= BusyTimeout) {
        return 0;
    }
    // 1, 2, 4, 8 ms, then LongestNap each time.
    const std::chrono::milliseconds nap{1 << std::min(tries, 4)};
    std::this_thread::sleep_for(std::min(nap, LongestNap));
    return 1;
}

} // namespace

std::string StoreFile::ResolvePath() {
    return UlvoDataFolder() + "/registry.db";
}

// Leaves path_ and lastError_ alone, so the reason for a failed Open can still be read. With
// close_v2, statements not yet finalized keep the connection alive inside SQLite until they are.
void StoreFile::Close() {
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    readOnly_ = false;
}

void StoreFile::Open(bool readOnly) {
    try {
        path_ = ResolvePath();
    } catch (const platform::RunTimeError& e) {
        lastError_ = e.Description();
        throw StoreFailure{BadStore};
    }
    std::string folder = path_.substr(0, path_.rfind('/'));
    if (!readOnly) {
        if (const auto failure = MakePrivateFolders(folder)) {
            lastError_ = !failure->refusal.empty()
                             ? "The registry folder " + failure->Description()
                             : folder + ": cannot create the registry folder (" +
                                   std::strerror(failure->error) +
                                   "). Check the permissions of its parent.";
            throw StoreFailure{AccessDenied};
        }
        // Create the file ourselves so it is private from the start; SQLite gives its journal
        // files the same mode.
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno != EEXIST) {
            lastError_ = path_ + ": cannot create the registry store (" + std::strerror(errno) +
                         "). Check the permissions of " + folder + ".";
            throw StoreFailure{AccessDenied};
        }
    }
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::int32_t code = Fail(rc, "open");
        Close();
        throw StoreFailure{code};
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, WaitForLock, &waitingSince_);
    readOnly_ = readOnly || sqlite3_db_readonly(db_, "main") == 1;
    try {
        CheckSchema();
    } catch (const StoreFailure&) {
        Close();
        throw;
    }
}

int StoreFile::Pragma(const char* sql) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    int value = 0;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            value = sqlite3_column_int(s, 0);
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_OK) {
        throw StoreFailure{Fail(rc, "read")};
    }
    return value;
}

// Takes several statements separated by semicolons, as SchemaSql needs, and stops at the first
// that fails.
void StoreFile::Exec(const std::string& sql) {
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        throw StoreFailure{Fail(rc, "write")};
    }
}

// Accepts our own store or a file with nothing in it (which becomes our store). Anything else
// is somebody's data and is never written to.
void StoreFile::CheckSchema() {
    int appId = Pragma("PRAGMA application_id");
    int tables = Pragma("SELECT count(*) FROM sqlite_master");
    // A store with our mark but another user_version falls through to the refusal below, because
    // its appId is not 0.
    if (appId == ApplicationId && Pragma("PRAGMA user_version") == SchemaVersion) {
        if (!readOnly_) {
            // Commits then cost no fsync each; a crash of the program loses nothing committed,
            // only a power cut can lose the latest commits.
            Pragma("PRAGMA journal_mode=WAL");
            Exec("PRAGMA synchronous=NORMAL");
        }
        return;
    }
    if (appId != 0 || tables != 0) {
        lastError_ = path_ + ": this file is not a registry store of this program (or a newer "
                             "version of it). It has not been changed. Move it aside to start "
                             "with an empty registry.";
        throw StoreFailure{BadStore};
    }
    if (readOnly_) {
        lastError_ = path_ + ": the registry store is empty and cannot be written.";
        throw StoreFailure{AccessDenied};
    }
    // IMMEDIATE takes the write lock at once, waiting up to BusyTimeout, so two processes starting
    // together cannot both create the tables.
    Exec("BEGIN IMMEDIATE");
    try {
        // Another process may have set the store up while we waited for the lock.
        if (Pragma("PRAGMA application_id") == 0) {
            CreateSchema();
        }
        Exec("COMMIT");
    } catch (const StoreFailure&) {
        // Called directly rather than through Exec, so a failing rollback cannot replace the first
        // error or its text.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    // SQLite does not switch to WAL or change synchronous inside a transaction, so both wait until
    // after COMMIT.
    Pragma("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
}

void StoreFile::CreateSchema() {
    Exec(SchemaSql);
    // In handle order, so the root of handle h is row RootRow(h).
    for (KeyHandle handle = RootHandleFirst; handle <= RootHandleLast; ++handle) {
        const char* name = RootByHandle(handle)->longName;
        const std::string fold = FoldName(name);
        sqlite3_stmt* s = nullptr;
        // A failed prepare leaves s null; the step then returns SQLITE_MISUSE, and the check after
        // it throws.
        sqlite3_prepare_v2(db_, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)", -1, &s,
                           nullptr);
        // Row ids start at 1, so the parent value 0 cannot match a real key.
        sqlite3_bind_int64(s, 1, NoKey);
        sqlite3_bind_blob64(s, 2, name, std::strlen(name), SQLITE_TRANSIENT);
        sqlite3_bind_blob64(s, 3, fold.data(), fold.size(), SQLITE_TRANSIENT);
        int rc = sqlite3_step(s);
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) {
            throw StoreFailure{Fail(rc, "write")};
        }
    }
    // A pragma takes no bound parameters; the numbers are our own constants.
    Exec("PRAGMA application_id=" + std::to_string(ApplicationId));
    // Both numbers live in the database header and are part of the transaction, so other processes
    // see them appear together with the tables.
    Exec("PRAGMA user_version=" + std::to_string(SchemaVersion));
}

std::int32_t StoreFile::Fail(int rc, const char* what) {
    // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_INDEX is 779, and 779 &
    // 0xFF is 11, SQLITE_CORRUPT.
    int primary = rc & 0xFF;
    std::string detail = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        lastError_ = path_ + ": the registry store is damaged (" + detail +
                     "). It has not been changed. Move it aside to start with an empty "
                     "registry, or restore it from a backup.";
        return BadStore;
    }
    lastError_ = path_ + ": cannot " + what + " the registry store (" + detail +
                 "). Check that the file and its folder are writable and that no other program "
                 "holds the store locked.";
    return AccessDenied;
}

// When statement i fails, the slots before it hold live statements and the later ones are
// untouched. Slots that start out null can then all go to FinalizeAll.
void StoreFile::PrepareAll(const char* const* sql, sqlite3_stmt** out, int count) {
    for (int i = 0; i < count; ++i) {
        const int rc =
            sqlite3_prepare_v3(db_, sql[i], -1, SQLITE_PREPARE_PERSISTENT, &out[i], nullptr);
        if (rc != SQLITE_OK) {
            throw StoreFailure{Fail(rc, "read")};
        }
    }
}

void StoreFile::FinalizeAll(sqlite3_stmt** stmts, int count) {
    for (int i = 0; i < count; ++i) {
        sqlite3_finalize(stmts[i]);
        // Finalizing null does nothing, so a second call over the same slots is harmless.
        stmts[i] = nullptr;
    }
}

} // namespace platform::reg
