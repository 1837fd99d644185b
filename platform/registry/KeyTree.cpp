/*
 * Finds, makes, enumerates and deletes keys and their values in the SQLite store, through
 * statements prepared once and picked by their Stmt number. Levels splits a path into names, and
 * the walking methods follow them one child at a time, asking the row cache before SQLite. Methods
 * that change the store pass RequireWritable first, which also outdates the enumeration cursors.
 * Failures leave as StoreFailure. No transaction is opened here, so a change made of several
 * statements is undone as a whole only by the transaction or savepoint around the call.
 */
#include "platform/registry/KeyTree.h"

#include "platform/registry/NameFold.h"

#include <sqlite3.h>

#include <iterator>

namespace platform::reg {
namespace {

// In the order of KeyTree::Stmt.
const char* const StmtSql[] = {
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2",
    "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM keys WHERE id = ?1",
    "DELETE FROM vals WHERE key = ?1",
    // Folded names are unique below a parent, so they alone order the subkeys; each step is a
    // seek in the (parent, fold) index.
    "SELECT name, fold FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "SELECT name, fold FROM keys WHERE parent = ?1 AND fold > ?2 ORDER BY fold LIMIT 1",
    "SELECT name, fold FROM keys WHERE parent = ?1 AND fold >= ?2 ORDER BY fold LIMIT 1",
    // Values are found by row id first, from the ids the (key, fold) index carries, and only
    // then read: ordering whole rows would read every value's data on every call.
    "SELECT id FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "SELECT min(id) FROM vals WHERE key = ?1 AND id > ?2",
    "SELECT name, type, data FROM vals WHERE id = ?1 AND key = ?2",
    "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2",
    "UPDATE vals SET type = ?3, data = ?4 WHERE key = ?1 AND fold = ?2",
    "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
};

// Resets a statement on every way out, so a cached statement never holds a read lock.
class Use {
public:
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    // A reset alone keeps the bindings, so they are cleared too: the copied bytes are released,
    // and no parameter carries over into the statement's next use.
    ~Use() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    operator sqlite3_stmt*() const { return s_; }

private:
    sqlite3_stmt* s_;
};

void BindBytes(sqlite3_stmt* s, int index, std::string_view bytes) {
    // A zero-length blob needs a non-null pointer, or SQLite binds NULL instead.
    static const char empty = 0;
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the bind, so callers may pass a
    // temporary such as the result of FoldName.
    sqlite3_bind_blob64(s, index, bytes.empty() ? &empty : bytes.data(), bytes.size(),
                        SQLITE_TRANSIENT);
}

// NULL and a zero-length blob both come back as an empty string, since SQLite gives a null pointer
// for either. The blob is fetched before its length, so the length belongs to the form just read.
std::string ColumnBytes(sqlite3_stmt* s, int column) {
    const void* p = sqlite3_column_blob(s, column);
    int n = sqlite3_column_bytes(s, column);
    return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), n);
}

} // namespace

// The assertion catches a missing or extra statement but not two that are swapped: a new one must
// go to the same place in StmtSql and in Stmt.
void KeyTree::Prepare() {
    static_assert(std::size(StmtSql) == StmtCount);
    file_.PrepareAll(StmtSql, stmts_.data(), StmtCount);
}

void KeyTree::Finalize() {
    StoreFile::FinalizeAll(stmts_.data(), StmtCount);
    // The next file opened may be another one.
    cache_.Forget();
}

std::vector<std::string_view> KeyTree::Levels(const char* subKey) {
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
            throw StoreFailure{InvalidParameter};
        }
        levels.push_back(level);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return levels;
}

// Only a row that was found is remembered; one that is absent is asked of SQLite again each time.
bool KeyTree::KeyRowAlive(std::int64_t row) {
    if (cache_.Alive(row)) {
        return true;
    }
    Use s(stmts_[KeyAlive]);
    sqlite3_bind_int64(s, 1, row);
    const bool alive = Step(s) == SQLITE_ROW;
    if (alive) {
        cache_.RememberAlive(row);
    }
    return alive;
}

std::optional<std::int64_t> KeyTree::FindChildRow(std::int64_t parent, std::string_view name) {
    const std::string fold = FoldName(name);
    // Three answers are possible: an empty optional means the cache cannot tell and SQLite is
    // asked, Missing means the child is known to be absent, and another number is its row.
    if (auto known = cache_.Child(parent, fold)) {
        return *known == KeyRowCache::Missing ? std::nullopt : known;
    }
    Use s(stmts_[FindChild]);
    sqlite3_bind_int64(s, 1, parent);
    BindBytes(s, 2, fold);
    const std::int64_t row =
        Step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : KeyRowCache::Missing;
    cache_.RememberChild(parent, fold, row);
    return row == KeyRowCache::Missing ? std::nullopt : std::optional<std::int64_t>(row);
}

// Stops at the first level that is absent. With no levels the starting row is returned without a
// check that it exists.
std::optional<std::int64_t> KeyTree::Find(std::int64_t row,
                                          const std::vector<std::string_view>& levels) {
    for (auto level : levels) {
        auto child = FindChildRow(row, level);
        if (!child) {
            return std::nullopt;
        }
        row = *child;
    }
    return row;
}

std::int64_t KeyTree::Walk(std::int64_t row, const std::vector<std::string_view>& levels) {
    const auto found = Find(row, levels);
    if (!found) {
        throw StoreFailure{FileNotFound};
    }
    return *found;
}

// Levels that exist are reused and the rest are inserted, each below the row before it: for A\B\C
// with A present, B and C are made. A read-only store is refused even when the whole path exists,
// because the check comes before the walk.
std::int64_t KeyTree::WalkCreating(std::int64_t row, const std::vector<std::string_view>& levels) {
    RequireWritable();
    for (auto level : levels) {
        auto child = FindChildRow(row, level);
        if (!child) {
            const std::string fold = FoldName(level);
            Use s(stmts_[InsertKey]);
            sqlite3_bind_int64(s, 1, row);
            BindBytes(s, 2, level);
            BindBytes(s, 3, fold);
            StepDone(s);
            child = sqlite3_last_insert_rowid(file_.Db());
            // Replaces the Missing that FindChildRow has just remembered for this name; otherwise
            // a later lookup in the same run would still report the key as absent and try to
            // insert it again.
            cache_.RememberChild(row, fold, *child);
        }
        row = *child;
    }
    return row;
}

// The roots and a key that still has subkeys are refused with AccessDenied. The key's values go
// before its own row.
void KeyTree::DeleteKey(std::int64_t row) {
    if (row <= RootRowLast) {
        throw StoreFailure{AccessDenied};
    }
    RequireWritable();
    // Whether or not the deletion goes through, the rows this run knew are asked again.
    cache_.Forget();
    {
        Use s(stmts_[HasChildren]);
        sqlite3_bind_int64(s, 1, row);
        if (Step(s) == SQLITE_ROW) {
            throw StoreFailure{AccessDenied};
        }
    }
    {
        Use s(stmts_[DeleteKeyValues]);
        sqlite3_bind_int64(s, 1, row);
        StepDone(s);
    }
    Use s(stmts_[DeleteKeyRow]);
    sqlite3_bind_int64(s, 1, row);
    StepDone(s);
}

// Enumerating 0, 1, 2 counts from the start for the first index, then seeks past the last folded
// name for each next one. Asking for the same index again seeks to that name itself.
std::optional<std::string> KeyTree::ChildName(std::int64_t row, std::uint32_t index,
                                              EnumCursor& cursor) {
    const std::uint32_t version = DataVersion();
    const bool step = CanStep(cursor, index, version);
    // Cleared before the query, so that reaching the end or a thrown failure leaves no usable
    // cursor; the next call then counts from the start. The old fold and index stay readable for
    // the step below.
    cursor.valid = false;
    Use s(stmts_[!step ? ChildAt : index == cursor.index ? ChildFrom : ChildAfter]);
    sqlite3_bind_int64(s, 1, row);
    if (step) {
        BindBytes(s, 2, cursor.fold);
    } else {
        sqlite3_bind_int64(s, 2, index);
    }
    if (Step(s) != SQLITE_ROW) {
        return std::nullopt;
    }
    cursor = EnumCursor{true, version, index, ColumnBytes(s, 1), 0};
    return ColumnBytes(s, 0);
}

// Works in two steps: the row id for the index is found first, then that one value is read.
std::optional<StoredValue> KeyTree::ValueByIndex(std::int64_t row, std::uint32_t index,
                                                 EnumCursor& cursor) {
    const std::uint32_t version = DataVersion();
    const bool step = CanStep(cursor, index, version);
    cursor.valid = false;
    std::int64_t id = 0;
    // The version is unchanged, so the id at this index still holds and needs no lookup.
    if (step && index == cursor.index) {
        id = cursor.id;
    } else {
        Use s(stmts_[step ? ValueIdAfter : ValueIdAt]);
        sqlite3_bind_int64(s, 1, row);
        sqlite3_bind_int64(s, 2, step ? cursor.id : std::int64_t{index});
        // min() answers one row even when there is none, holding NULL.
        if (Step(s) != SQLITE_ROW || sqlite3_column_type(s, 0) == SQLITE_NULL) {
            return std::nullopt;
        }
        id = sqlite3_column_int64(s, 0);
    }
    Use s(stmts_[ValueById]);
    sqlite3_bind_int64(s, 1, id);
    sqlite3_bind_int64(s, 2, row);
    if (Step(s) != SQLITE_ROW) {
        return std::nullopt;
    }
    cursor = EnumCursor{true, version, index, std::string(), id};
    return StoredValue{ColumnBytes(s, 0), static_cast<std::uint32_t>(sqlite3_column_int64(s, 1)),
                       ColumnBytes(s, 2)};
}

// The name comes back as the caller spelled it, since the statement reads only type and data.
std::optional<StoredValue> KeyTree::ValueByName(std::int64_t row, std::string_view name) {
    Use s(stmts_[GetValue]);
    sqlite3_bind_int64(s, 1, row);
    BindBytes(s, 2, FoldName(name));
    if (Step(s) != SQLITE_ROW) {
        return std::nullopt;
    }
    return StoredValue{std::string(name), static_cast<std::uint32_t>(sqlite3_column_int64(s, 0)),
                       ColumnBytes(s, 1)};
}

void KeyTree::SetValue(std::int64_t row, std::string_view name, std::uint32_t type,
                       const std::string& data) {
    RequireWritable();
    const std::string fold = FoldName(name);
    {
        // Inserted first, as most values written (an import's) are new: the insert itself finds
        // a value of that name, and a refused insert leaves the store, its ids included, as it
        // was. (An insert that ignored the clash or turned into an update would still use up an
        // id.)
        Use s(stmts_[InsertValue]);
        sqlite3_bind_int64(s, 1, row);
        BindBytes(s, 2, name);
        BindBytes(s, 3, fold);
        sqlite3_bind_int64(s, 4, type);
        BindBytes(s, 5, data);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) {
            return;
        }
        // Only a clash on a unique index means the value is already there and goes on to the
        // update; other errors are reported as failed writes.
        if (sqlite3_extended_errcode(file_.Db()) != SQLITE_CONSTRAINT_UNIQUE) {
            throw StoreFailure{file_.Fail(rc, "write")};
        }
    }
    // The update leaves the stored name and row id alone, so the value keeps its first spelling
    // and its place in the enumeration.
    Use s(stmts_[UpdateValue]);
    sqlite3_bind_int64(s, 1, row);
    BindBytes(s, 2, fold);
    sqlite3_bind_int64(s, 3, type);
    BindBytes(s, 4, data);
    StepDone(s);
}

void KeyTree::DeleteValue(std::int64_t row, std::string_view name) {
    RequireWritable();
    Use s(stmts_[DeleteValueRow]);
    sqlite3_bind_int64(s, 1, row);
    BindBytes(s, 2, FoldName(name));
    StepDone(s);
    // Deleting nothing is no error to SQLite, so the count of changed rows tells whether the value
    // existed.
    if (sqlite3_changes(file_.Db()) == 0) {
        throw StoreFailure{FileNotFound};
    }
}

// Adding writes_ outdates cursors as soon as this object writes, even while the change is still
// uncommitted inside a batch.
std::uint32_t KeyTree::DataVersion() {
    unsigned int version = 0;
    sqlite3_file_control(file_.Db(), "main", SQLITE_FCNTL_DATA_VERSION, &version);
    // Both counts only grow, so their sum changes whenever either does.
    return version + writes_;
}

// With a valid cursor at index 4, indexes 4 and 5 can be stepped to; 3 or 6 is counted from the
// start.
bool KeyTree::CanStep(const EnumCursor& cursor, std::uint32_t index, std::uint32_t version) const {
    return cursor.valid && cursor.version == version &&
           (index == cursor.index || index == cursor.index + 1);
}

// Counts the attempt before the write happens. If the write then fails, the cost is one
// enumeration counted from the start, not a stale cursor.
void KeyTree::RequireWritable() {
    if (file_.ReadOnly()) {
        throw StoreFailure{AccessDenied};
    }
    ++writes_;
}

// A row and the end are both normal results here, and the caller tells them apart.
int KeyTree::Step(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw StoreFailure{file_.Fail(rc, "read")};
    }
    return rc;
}

void KeyTree::StepDone(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw StoreFailure{file_.Fail(rc, "write")};
    }
}

} // namespace platform::reg
