#include "platform/registry/RegistryService.h"

#include "platform/error/RunTimeError.h"
#include "platform/folders/XdgFolders.h"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform::reg {
namespace {

// Marks a SQLite file as ours ("ULVO"); a file that carries another mark is left alone.
constexpr int ApplicationId = 0x554C564F;
constexpr int SchemaVersion = 1;
constexpr int BusyTimeoutMs = 5000;
constexpr std::int64_t NoKey = 0;

// Roots are rows 1..7 of the key table, created with the schema.
constexpr std::int64_t RootRowFirst = 1;
constexpr KeyHandle RootHandleFirst = HKEY_CLASSES_ROOT;
constexpr KeyHandle RootHandleLast = HKEY_DYN_DATA;

const char* const RootNames[] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

const char* const SchemaSql =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name BLOB NOT NULL, fold BLOB NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
    " name BLOB NOT NULL, fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
    " UNIQUE(key, fold));";

// Names compare as the platform does for 8-bit text: ASCII letters fold to upper case, so "_"
// sorts after "Z" and every byte above 0x7F stands for itself.
std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return folded;
}

enum Stmt {
    KeyAlive,
    FindChild,
    InsertKey,
    HasChildren,
    DeleteKeyRow,
    DeleteKeyValues,
    ChildAt,
    ValueAt,
    GetValue,
    UpdateValue,
    InsertValue,
    DeleteValueRow,
    Begin,
    BeginDeferred,
    Commit,
    Rollback,
    StmtCount
};

const char* const StmtSql[StmtCount] = {
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2",
    "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM keys WHERE id = ?1",
    "DELETE FROM vals WHERE key = ?1",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold, id LIMIT 1 OFFSET ?2",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2",
    "UPDATE vals SET type = ?3, data = ?4 WHERE key = ?1 AND fold = ?2",
    "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    "BEGIN IMMEDIATE",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
};

struct OpenKey {
    std::int64_t row;
    std::uint32_t access;
};

// Thrown inside the store to carry a result code out to the public call.
struct Failure {
    std::int32_t code;
};

// Resets a statement on every way out, so a cached statement never holds a read lock.
class Use {
public:
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    ~Use() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    sqlite3_stmt* operator->() const { return s_; }
    operator sqlite3_stmt*() const { return s_; }

private:
    sqlite3_stmt* s_;
};

class Store {
public:
    ~Store() { Close(); }

    void Close() {
        for (auto*& s : stmts_) {
            sqlite3_finalize(s);
            s = nullptr;
        }
        if (db_ != nullptr) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        handles_.clear();
        readOnly_ = false;
    }

    // Opens the store on first use; a failure is kept in lastError_ and tried again next call.
    void Ensure() {
        if (db_ == nullptr) {
            Open(forceReadOnly_);
        }
    }

    void ReopenReadOnly() {
        Close();
        forceReadOnly_ = true;
    }
    void Reset() {
        Close();
        forceReadOnly_ = false;
        lastError_.clear();
    }

    // --- handles ---

    KeyHandle NewHandle(std::int64_t row, std::uint32_t access) {
        do {
            nextHandle_ += 4;
            if (nextHandle_ >= RootHandleFirst || nextHandle_ < 0x100) {
                nextHandle_ = 0x100;
            }
        } while (handles_.count(nextHandle_) != 0);
        handles_[nextHandle_] = OpenKey{row, access};
        return nextHandle_;
    }

    // The open key behind a handle, checked to still exist and to carry the right asked for.
    OpenKey Resolve(KeyHandle key, std::uint32_t right) {
        OpenKey k{};
        if (key >= RootHandleFirst && key <= RootHandleLast) {
            k = OpenKey{RootRowFirst + (key - RootHandleFirst), KEY_ALL_ACCESS};
        } else {
            auto it = handles_.find(key);
            if (key == 0 || it == handles_.end()) {
                throw Failure{InvalidHandle};
            }
            k = it->second;
        }
        Ensure();
        if (!KeyRowAlive(k.row)) {
            throw Failure{KeyDeleted};
        }
        if ((k.access & right) != right) {
            throw Failure{AccessDenied};
        }
        return k;
    }

    bool CloseHandle(KeyHandle key) {
        if (key >= RootHandleFirst && key <= RootHandleLast) {
            return true;
        }
        return handles_.erase(key) != 0;
    }

    // --- key tree ---

    bool KeyRowAlive(std::int64_t row) {
        Use s(stmts_[KeyAlive]);
        sqlite3_bind_int64(s, 1, row);
        return Step(s) == SQLITE_ROW;
    }

    std::optional<std::int64_t> FindChildRow(std::int64_t parent, std::string_view name) {
        Use s(stmts_[FindChild]);
        sqlite3_bind_int64(s, 1, parent);
        BindText(s, 2, Fold(name));
        if (Step(s) == SQLITE_ROW) {
            return sqlite3_column_int64(s, 0);
        }
        return std::nullopt;
    }

    // Splits a subkey path into its levels. One trailing "\" is tolerated; an empty level
    // anywhere else, or a level longer than the platform allows, is a bad argument.
    static std::vector<std::string_view> Levels(const char* subKey) {
        std::vector<std::string_view> levels;
        std::string_view path = subKey == nullptr ? std::string_view() : std::string_view(subKey);
        if (!path.empty() && path.back() == '\\') {
            path.remove_suffix(1);
        }
        if (path.empty()) {
            return levels;
        }
        std::size_t start = 0;
        while (true) {
            std::size_t end = path.find('\\', start);
            std::string_view level =
                path.substr(start, end == std::string_view::npos ? end : end - start);
            if (level.empty() || level.size() > MaxKeyNameLength) {
                throw Failure{InvalidParameter};
            }
            levels.push_back(level);
            if (end == std::string_view::npos) {
                break;
            }
            start = end + 1;
        }
        return levels;
    }

    std::int64_t Walk(std::int64_t row, const std::vector<std::string_view>& levels) {
        for (auto level : levels) {
            auto child = FindChildRow(row, level);
            if (!child) {
                throw Failure{FileNotFound};
            }
            row = *child;
        }
        return row;
    }

    std::int64_t WalkCreating(std::int64_t row, const std::vector<std::string_view>& levels) {
        Transaction t(*this);
        for (auto level : levels) {
            auto child = FindChildRow(row, level);
            if (!child) {
                Use s(stmts_[InsertKey]);
                sqlite3_bind_int64(s, 1, row);
                BindText(s, 2, std::string(level));
                BindText(s, 3, Fold(level));
                StepDone(s);
                child = sqlite3_last_insert_rowid(db_);
            }
            row = *child;
        }
        t.Commit();
        return row;
    }

    void DeleteKey(std::int64_t row) {
        if (row < RootRowFirst + 7) {
            throw Failure{AccessDenied};
        }
        Transaction t(*this);
        {
            Use s(stmts_[HasChildren]);
            sqlite3_bind_int64(s, 1, row);
            if (Step(s) == SQLITE_ROW) {
                throw Failure{AccessDenied};
            }
        }
        {
            Use s(stmts_[DeleteKeyValues]);
            sqlite3_bind_int64(s, 1, row);
            StepDone(s);
        }
        {
            Use s(stmts_[DeleteKeyRow]);
            sqlite3_bind_int64(s, 1, row);
            StepDone(s);
        }
        t.Commit();
    }

    std::optional<std::string> ChildName(std::int64_t row, std::uint32_t index) {
        Use s(stmts_[ChildAt]);
        sqlite3_bind_int64(s, 1, row);
        sqlite3_bind_int64(s, 2, index);
        if (Step(s) != SQLITE_ROW) {
            return std::nullopt;
        }
        return ColumnBytes(s, 0);
    }

    struct Value {
        std::string name;
        std::uint32_t type = REG_NONE;
        std::string data;
    };

    std::optional<Value> ValueByIndex(std::int64_t row, std::uint32_t index) {
        Use s(stmts_[ValueAt]);
        sqlite3_bind_int64(s, 1, row);
        sqlite3_bind_int64(s, 2, index);
        if (Step(s) != SQLITE_ROW) {
            return std::nullopt;
        }
        return Value{ColumnBytes(s, 0), static_cast<std::uint32_t>(sqlite3_column_int64(s, 1)),
                     ColumnBytes(s, 2)};
    }

    std::optional<Value> ValueByName(std::int64_t row, std::string_view name) {
        Use s(stmts_[GetValue]);
        sqlite3_bind_int64(s, 1, row);
        BindText(s, 2, Fold(name));
        if (Step(s) != SQLITE_ROW) {
            return std::nullopt;
        }
        return Value{std::string(name), static_cast<std::uint32_t>(sqlite3_column_int64(s, 0)),
                     ColumnBytes(s, 1)};
    }

    void SetValue(std::int64_t row, std::string_view name, std::uint32_t type,
                  const std::string& data) {
        Transaction t(*this);
        {
            Use s(stmts_[UpdateValue]);
            sqlite3_bind_int64(s, 1, row);
            BindText(s, 2, Fold(name));
            sqlite3_bind_int64(s, 3, type);
            BindText(s, 4, data);
            StepDone(s);
        }
        if (sqlite3_changes(db_) == 0) {
            Use s(stmts_[InsertValue]);
            sqlite3_bind_int64(s, 1, row);
            BindText(s, 2, std::string(name));
            BindText(s, 3, Fold(name));
            sqlite3_bind_int64(s, 4, type);
            BindText(s, 5, data);
            StepDone(s);
        }
        t.Commit();
    }

    void DeleteValue(std::int64_t row, std::string_view name) {
        Transaction t(*this);
        Use s(stmts_[DeleteValueRow]);
        sqlite3_bind_int64(s, 1, row);
        BindText(s, 2, Fold(name));
        StepDone(s);
        bool removed = sqlite3_changes(db_) != 0;
        t.Commit();
        if (!removed) {
            throw Failure{FileNotFound};
        }
    }

    std::string LastError() const { return lastError_; }

private:
    // Writes happen inside the call-wide transaction that Call() opened; this only refuses
    // them early in a store that cannot be written.
    class Transaction {
    public:
        explicit Transaction(Store& store) {
            if (store.readOnly_) {
                throw Failure{AccessDenied};
            }
        }
        void Commit() {}
    };

public:
    // One transaction per public call, so a call costs one round of file locks however many
    // statements it runs, and sees one consistent state of the store.
    void BeginCall(bool write) {
        Ensure();
        Use s(stmts_[write && !readOnly_ ? Begin : BeginDeferred]);
        StepDone(s);
    }
    void EndCall(bool ok) {
        if (sqlite3_get_autocommit(db_) != 0) {
            return;
        }
        if (ok) {
            Use s(stmts_[Stmt::Commit]);
            if (sqlite3_step(s) == SQLITE_DONE) {
                return;
            }
            std::int32_t code = Fail(sqlite3_errcode(db_), "write");
            Use r(stmts_[Rollback]);
            sqlite3_step(r);
            throw Failure{code};
        }
        Use r(stmts_[Rollback]);
        sqlite3_step(r);
    }

private:
    static void BindText(sqlite3_stmt* s, int index, const std::string& bytes) {
        // A zero-length blob needs a non-null pointer, or SQLite binds NULL instead.
        static const char empty = 0;
        sqlite3_bind_blob64(s, index, bytes.empty() ? &empty : bytes.data(), bytes.size(),
                            SQLITE_TRANSIENT);
    }

    static std::string ColumnBytes(sqlite3_stmt* s, int column) {
        const void* p = sqlite3_column_blob(s, column);
        int n = sqlite3_column_bytes(s, column);
        return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), n);
    }

    int Step(sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            throw Failure{Fail(rc, "read")};
        }
        return rc;
    }

    void StepDone(sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            throw Failure{Fail(rc, "write")};
        }
    }

    // Turns a SQLite failure into a result code and a description a technician can act on.
    std::int32_t Fail(int rc, const char* what) {
        int primary = rc & 0xFF;
        std::string detail = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
            lastError_ = path_ + ": the registry store is damaged (" + detail +
                         "). It has not been changed. Move it aside to start with an empty "
                         "registry, or restore it from a backup.";
            return BadStore;
        }
        lastError_ = path_ + ": cannot " + what + " the registry store (" + detail +
                     "). Check that the file and its folder are writable and that no other "
                     "program holds the store locked.";
        return AccessDenied;
    }

public:
    static std::string ResolvePath() { return UlvoDataFolder() + "/registry.db"; }

private:
    // Creates the missing folders of path with mode 0700 (folders that exist are left alone).
    static bool MakeFolders(const std::string& folder) {
        for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
            if (pos == folder.size() || folder[pos] == '/') {
                std::string part = folder.substr(0, pos);
                if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                    return false;
                }
            }
        }
        return true;
    }

    void Open(bool readOnly) {
        try {
            path_ = ResolvePath();
        } catch (const platform::RunTimeError& e) {
            lastError_ = e.Description();
            throw Failure{BadStore};
        }
        std::string folder = path_.substr(0, path_.rfind('/'));
        if (!readOnly) {
            if (!MakeFolders(folder)) {
                lastError_ = folder + ": cannot create the registry folder (" +
                             std::strerror(errno) + "). Check the permissions of its parent.";
                throw Failure{AccessDenied};
            }
            // Create the file ourselves so it is private from the start; SQLite gives its
            // journal files the same mode.
            int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
            } else if (errno != EEXIST) {
                lastError_ = path_ + ": cannot create the registry store (" + std::strerror(errno) +
                             "). Check the permissions of " + folder + ".";
                throw Failure{AccessDenied};
            }
        }
        int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
        int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            std::int32_t code = Fail(rc, "open");
            Close();
            throw Failure{code};
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, BusyTimeoutMs);
        readOnly_ = readOnly || sqlite3_db_readonly(db_, "main") == 1;
        try {
            CheckSchema();
            for (int i = 0; i < StmtCount; ++i) {
                rc = sqlite3_prepare_v3(db_, StmtSql[i], -1, SQLITE_PREPARE_PERSISTENT, &stmts_[i],
                                        nullptr);
                if (rc != SQLITE_OK) {
                    throw Failure{Fail(rc, "read")};
                }
            }
        } catch (const Failure&) {
            Close();
            throw;
        }
        lastError_.clear();
    }

    int Pragma(const char* sql) {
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
            throw Failure{Fail(rc, "read")};
        }
        return value;
    }

    void Exec(const char* sql) {
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            throw Failure{Fail(rc, "write")};
        }
    }

    // Accepts our own store or a file with nothing in it (which becomes our store). Anything
    // else is somebody's data and is never written to.
    void CheckSchema() {
        int appId = Pragma("PRAGMA application_id");
        int tables = Pragma("SELECT count(*) FROM sqlite_master");
        if (appId == ApplicationId && Pragma("PRAGMA user_version") == SchemaVersion) {
            if (!readOnly_) {
                // Commits then cost no fsync each; a crash of the program loses nothing
                // committed, only a power cut can lose the latest commits.
                Pragma("PRAGMA journal_mode=WAL");
                Exec("PRAGMA synchronous=NORMAL");
            }
            return;
        }
        if (appId != 0 || tables != 0) {
            lastError_ = path_ + ": this file is not a registry store of this program (or a newer "
                                 "version of it). It has not been changed. Move it aside to start "
                                 "with an empty registry.";
            throw Failure{BadStore};
        }
        if (readOnly_) {
            lastError_ = path_ + ": the registry store is empty and cannot be written.";
            throw Failure{AccessDenied};
        }
        Exec("BEGIN IMMEDIATE");
        try {
            // Another process may have set the store up while we waited for the lock.
            if (Pragma("PRAGMA application_id") == 0) {
                Exec(SchemaSql);
                for (const char* root : RootNames) {
                    sqlite3_stmt* s = nullptr;
                    sqlite3_prepare_v2(db_, "INSERT INTO keys(parent, name, fold) VALUES(0,?1,?2)",
                                       -1, &s, nullptr);
                    BindText(s, 1, root);
                    BindText(s, 2, Fold(root));
                    int rc = sqlite3_step(s);
                    sqlite3_finalize(s);
                    if (rc != SQLITE_DONE) {
                        throw Failure{Fail(rc, "write")};
                    }
                }
                Exec("PRAGMA application_id=1431066191"); // ApplicationId in decimal
                Exec("PRAGMA user_version=1");
            }
            Exec("COMMIT");
        } catch (const Failure&) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        Pragma("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
    }

    sqlite3* db_ = nullptr;
    std::array<sqlite3_stmt*, StmtCount> stmts_{};
    std::unordered_map<KeyHandle, OpenKey> handles_;
    KeyHandle nextHandle_ = 0x100;
    std::string path_;
    std::string lastError_;
    bool readOnly_ = false;
    bool forceReadOnly_ = false;
};

static_assert(ApplicationId == 1431066191);

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

Store& TheStore() {
    static Store store;
    return store;
}

// Runs one call under the lock and turns a Failure into its result code.
template <typename F> std::int32_t Call(bool write, F&& body) {
    std::lock_guard<std::mutex> guard(Lock());
    Store& store = TheStore();
    try {
        store.BeginCall(write);
    } catch (const Failure& f) {
        return f.code;
    }
    try {
        std::int32_t rc = body(store);
        store.EndCall(true);
        return rc;
    } catch (const Failure& f) {
        try {
            store.EndCall(false);
        } catch (const Failure&) {
        }
        return f.code;
    }
}

std::string_view NameOf(const char* name) {
    return name == nullptr ? std::string_view() : std::string_view(name);
}

std::int32_t OpenCommon(KeyHandle key, const char* subKey, std::uint32_t access, bool create,
                        KeyHandle* result) {
    if (result == nullptr) {
        return InvalidParameter;
    }
    *result = 0;
    return Call(false, [&](Store& store) {
        OpenKey parent = store.Resolve(key, create ? KEY_CREATE_SUB_KEY : 0);
        auto levels = Store::Levels(subKey);
        std::int64_t row = 0;
        try {
            row = store.Walk(parent.row, levels);
        } catch (const Failure& f) {
            // Only a missing level is created; an existing key opens even in a read-only store.
            if (!create || f.code != FileNotFound) {
                throw;
            }
            row = store.WalkCreating(parent.row, levels);
        }
        *result = store.NewHandle(row, access);
        return Success;
    });
}

} // namespace

std::int32_t RegOpenKeyExA(KeyHandle key, const char* subKey, std::uint32_t options,
                           std::uint32_t samDesired, KeyHandle* result) {
    if (options != 0) {
        return InvalidParameter;
    }
    return OpenCommon(key, subKey, samDesired, false, result);
}

std::int32_t RegOpenKeyA(KeyHandle key, const char* subKey, KeyHandle* result) {
    return OpenCommon(key, subKey, KEY_ALL_ACCESS, false, result);
}

std::int32_t RegCreateKeyA(KeyHandle key, const char* subKey, KeyHandle* result) {
    return OpenCommon(key, subKey, KEY_ALL_ACCESS, true, result);
}

std::int32_t RegCloseKey(KeyHandle key) {
    std::lock_guard<std::mutex> guard(Lock());
    return TheStore().CloseHandle(key) ? Success : InvalidHandle;
}

std::int32_t RegDeleteKeyA(KeyHandle key, const char* subKey) {
    return Call(true, [&](Store& store) {
        auto levels = Store::Levels(subKey);
        OpenKey k = store.Resolve(key, levels.empty() ? KEY_DELETE : 0);
        store.DeleteKey(store.Walk(k.row, levels));
        return Success;
    });
}

std::int32_t RegEnumKeyExA(KeyHandle key, std::uint32_t index, char* name,
                           std::uint32_t* nameLength, std::uint32_t* reserved, char* className,
                           std::uint32_t* classLength, void* lastWriteTime) {
    (void)className;
    (void)lastWriteTime;
    if (name == nullptr || nameLength == nullptr || reserved != nullptr || classLength != nullptr) {
        return InvalidParameter;
    }
    return Call(false, [&](Store& store) {
        OpenKey k = store.Resolve(key, KEY_ENUMERATE_SUB_KEYS);
        auto child = store.ChildName(k.row, index);
        if (!child) {
            return NoMoreItems;
        }
        if (child->size() + 1 > *nameLength) {
            *nameLength = static_cast<std::uint32_t>(child->size());
            return MoreData;
        }
        std::memcpy(name, child->data(), child->size());
        name[child->size()] = '\0';
        *nameLength = static_cast<std::uint32_t>(child->size());
        return Success;
    });
}

std::int32_t RegEnumValueA(KeyHandle key, std::uint32_t index, char* name,
                           std::uint32_t* nameLength, std::uint32_t* reserved, std::uint32_t* type,
                           std::uint8_t* data, std::uint32_t* dataLength) {
    if (name == nullptr || nameLength == nullptr || reserved != nullptr ||
        (data != nullptr && dataLength == nullptr)) {
        return InvalidParameter;
    }
    return Call(false, [&](Store& store) {
        OpenKey k = store.Resolve(key, KEY_QUERY_VALUE);
        auto value = store.ValueByIndex(k.row, index);
        if (!value) {
            return NoMoreItems;
        }
        std::int32_t rc = Success;
        if (value->name.size() + 1 > *nameLength) {
            rc = MoreData;
        } else {
            std::memcpy(name, value->name.data(), value->name.size());
            name[value->name.size()] = '\0';
        }
        *nameLength = static_cast<std::uint32_t>(value->name.size());
        if (type != nullptr) {
            *type = value->type;
        }
        if (dataLength != nullptr) {
            if (data != nullptr && value->data.size() > *dataLength) {
                rc = MoreData;
            } else if (data != nullptr) {
                std::memcpy(data, value->data.data(), value->data.size());
            }
            *dataLength = static_cast<std::uint32_t>(value->data.size());
        }
        return rc;
    });
}

std::int32_t RegQueryValueExA(KeyHandle key, const char* valueName, std::uint32_t* reserved,
                              std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataLength) {
    if (reserved != nullptr || (data != nullptr && dataLength == nullptr)) {
        return InvalidParameter;
    }
    return Call(false, [&](Store& store) {
        OpenKey k = store.Resolve(key, KEY_QUERY_VALUE);
        auto value = store.ValueByName(k.row, NameOf(valueName));
        if (!value) {
            return FileNotFound;
        }
        if (type != nullptr) {
            *type = value->type;
        }
        if (dataLength == nullptr) {
            return Success;
        }
        std::int32_t rc = Success;
        if (data != nullptr) {
            if (value->data.size() > *dataLength) {
                rc = MoreData;
            } else {
                std::memcpy(data, value->data.data(), value->data.size());
            }
        }
        *dataLength = static_cast<std::uint32_t>(value->data.size());
        return rc;
    });
}

std::int32_t RegSetValueExA(KeyHandle key, const char* valueName, std::uint32_t reserved,
                            std::uint32_t type, const std::uint8_t* data,
                            std::uint32_t dataLength) {
    std::string_view name = NameOf(valueName);
    if (reserved != 0 || (data == nullptr && dataLength != 0) || name.size() > MaxValueNameLength) {
        return InvalidParameter;
    }
    std::string bytes = dataLength == 0
                            ? std::string()
                            : std::string(reinterpret_cast<const char*>(data), dataLength);
    if (type == REG_SZ && (bytes.empty() || bytes.back() != '\0')) {
        bytes.push_back('\0');
    }
    return Call(true, [&](Store& store) {
        OpenKey k = store.Resolve(key, KEY_SET_VALUE);
        store.SetValue(k.row, name, type, bytes);
        return Success;
    });
}

std::int32_t RegDeleteValueA(KeyHandle key, const char* valueName) {
    return Call(true, [&](Store& store) {
        OpenKey k = store.Resolve(key, KEY_SET_VALUE);
        store.DeleteValue(k.row, NameOf(valueName));
        return Success;
    });
}

std::string LastStoreError() {
    std::lock_guard<std::mutex> guard(Lock());
    return TheStore().LastError();
}

std::string StorePath() {
    return Store::ResolvePath();
}

void CloseStore() {
    std::lock_guard<std::mutex> guard(Lock());
    TheStore().Reset();
}

void ReopenStoreReadOnly() {
    std::lock_guard<std::mutex> guard(Lock());
    TheStore().ReopenReadOnly();
}

} // namespace platform::reg
