// Registry calls run as a batch: each call stays whole, a failed one is undone alone, the calls
// are committed when the batch ends (or the store closes), and enumeration inside a batch sees
// the batch's own changes.
#include "platform/registry/CallBatch.h"
#include "tests/registry/FreshStore.h"

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace platform::reg;

namespace {

std::int32_t SetText(KeyHandle key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<std::uint32_t>(text.size()));
}

// A second connection to the store file, as another process has one.
class OtherConnection {
public:
    explicit OtherConnection(const std::string& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db_, 5000);
    }
    ~OtherConnection() { sqlite3_close_v2(db_); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;

    void Exec(const char* sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }

    // Names of every key, as the other connection sees the store now.
    std::vector<std::string> KeyNames() {
        std::vector<std::string> names;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "SELECT name FROM keys ORDER BY id", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            names.emplace_back(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                               sqlite3_column_bytes(s, 0));
        }
        sqlite3_finalize(s);
        return names;
    }

    // The data of value `value` of the key named `key`, when such a key holds it.
    std::optional<std::string> DataOf(const char* key, const char* value) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_,
                           "SELECT vals.data FROM vals JOIN keys ON keys.id = vals.key"
                           " WHERE CAST(keys.name AS TEXT) = ?1 AND CAST(vals.name AS TEXT) = ?2",
                           -1, &s, nullptr);
        sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, value, -1, SQLITE_STATIC);
        std::optional<std::string> data;
        if (sqlite3_step(s) == SQLITE_ROW) {
            data.emplace(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                         sqlite3_column_bytes(s, 0));
        }
        sqlite3_finalize(s);
        return data;
    }

    bool HasKey(const std::string& name) {
        for (const std::string& n : KeyNames()) {
            if (n == name) {
                return true;
            }
        }
        return false;
    }

private:
    sqlite3* db_ = nullptr;
};

// What a run of calls answered, and the keys and values it left.
struct Outcome {
    std::vector<std::int32_t> results;
    std::vector<std::string> keys;
    std::vector<std::string> values;
    bool operator==(const Outcome&) const = default;
};

std::vector<std::string> ValueNames(KeyHandle key) {
    std::vector<std::string> names;
    char buf[64];
    for (std::uint32_t i = 0;; ++i) {
        std::uint32_t length = sizeof buf;
        if (RegEnumValueA(key, i, buf, &length, nullptr, nullptr, nullptr, nullptr) != Success) {
            return names;
        }
        names.emplace_back(buf, length);
    }
}

} // namespace

class CallBatchTest : public FreshStore {
protected:
    // Calls with a failing one among them: the store refuses a key named "Refused" (a trigger
    // the test adds), so creating "Made\Refused" makes "Made" and then fails.
    Outcome FailingRun(std::optional<BatchKind> batch) {
        KeyHandle soft = 0;
        EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software", &soft), Success);
        {
            OtherConnection other(StorePath());
            other.Exec("CREATE TRIGGER refuse BEFORE INSERT ON keys WHEN CAST(NEW.name AS TEXT) = "
                       "'Refused'"
                       " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        }
        if (batch) {
            BeginBatch(*batch);
        }
        Outcome o;
        KeyHandle made = 0;
        o.results.push_back(SetText(soft, "before", "1"));
        o.results.push_back(RegCreateKeyA(soft, "Made\\Refused", &made));
        o.results.push_back(RegCreateKeyA(soft, "Kept", &made));
        o.results.push_back(SetText(made, "after", "2"));
        o.results.push_back(RegDeleteKeyA(HKEY_CURRENT_USER, "Software"));
        o.results.push_back(RegDeleteValueA(made, "missing"));
        o.results.push_back(SetText(made, "last", "3"));
        if (batch) {
            o.results.push_back(EndBatch());
        }
        RegCloseKey(made);
        OtherConnection other(StorePath());
        o.keys = other.KeyNames();
        o.values = ValueNames(soft);
        RegCloseKey(soft);
        return o;
    }
};

TEST_F(CallBatchTest, AFailedCallIsUndoneAloneAndTheOthersStayAsWithoutABatch) {
    const Outcome alone = FailingRun(std::nullopt);
    ASSERT_EQ(alone.results, (std::vector<std::int32_t>{Success, AccessDenied, Success, Success,
                                                        AccessDenied, FileNotFound, Success}));
    EXPECT_EQ(alone.values, (std::vector<std::string>{"before"}));

    for (BatchKind kind : {BatchKind::Writes, BatchKind::Reads}) {
        SCOPED_TRACE(kind == BatchKind::Writes ? "write batch" : "read batch");
        CloseStore();
        TempDataHome home;
        Outcome batched = FailingRun(kind);
        ASSERT_EQ(batched.results.size(), alone.results.size() + 1);
        EXPECT_EQ(batched.results.back(), Success) << "the batch's commit";
        batched.results.pop_back();
        EXPECT_EQ(batched, alone) << "\"Made\" must go with the call that failed";
        CloseStore();
    }
}

TEST_F(CallBatchTest, OtherConnectionsSeeTheCallsWhenTheBatchEndsOrTheStoreCloses) {
    KeyHandle key = 0;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Seen", &key), Success);
    OtherConnection other(StorePath());
    for (bool closeStore : {false, true}) {
        SCOPED_TRACE(closeStore ? "store closed" : "batch ended");
        const std::string name = closeStore ? "InClosed" : "InEnded";
        CallBatch batch(BatchKind::Writes);
        KeyHandle made = 0;
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, name.c_str(), &made), Success);
        RegCloseKey(made);
        EXPECT_FALSE(other.HasKey(name)) << "the batch has not committed yet";
        if (closeStore) {
            CloseStore();
        } else {
            EXPECT_EQ(batch.End(), Success);
        }
        EXPECT_TRUE(other.HasKey(name));
    }
}

// Enumeration steps on from where the handle's last call stopped only while the store is
// unchanged; inside a batch the store's own count of changes stands still, so the batch's
// own writes must count as changes.
TEST_F(CallBatchTest, EnumerationInsideABatchSeesTheBatchsOwnChanges) {
    KeyHandle key = 0;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Listed", &key), Success);
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_EQ(SetText(key, name, name), Success);
    }
    CallBatch batch(BatchKind::Writes);
    char buf[16];
    std::uint32_t length = sizeof buf;
    ASSERT_EQ(RegEnumValueA(key, 0, buf, &length, nullptr, nullptr, nullptr, nullptr), Success);
    EXPECT_EQ(std::string(buf, length), "a");
    ASSERT_EQ(RegDeleteValueA(key, "a"), Success);
    length = sizeof buf;
    ASSERT_EQ(RegEnumValueA(key, 0, buf, &length, nullptr, nullptr, nullptr, nullptr), Success);
    EXPECT_EQ(std::string(buf, length), "b");

    KeyHandle sub = 0;
    for (const char* name : {"x", "y"}) {
        ASSERT_EQ(RegCreateKeyA(key, name, &sub), Success);
        RegCloseKey(sub);
    }
    length = sizeof buf;
    ASSERT_EQ(RegEnumKeyExA(key, 0, buf, &length, nullptr, nullptr, nullptr, nullptr), Success);
    EXPECT_EQ(std::string(buf, length), "x");
    ASSERT_EQ(RegCreateKeyA(key, "w", &sub), Success);
    RegCloseKey(sub);
    length = sizeof buf;
    ASSERT_EQ(RegEnumKeyExA(key, 1, buf, &length, nullptr, nullptr, nullptr, nullptr), Success);
    EXPECT_EQ(std::string(buf, length), "x") << "w now comes first";
    EXPECT_EQ(batch.End(), Success);
    RegCloseKey(key);
}

// A write batch does not ask the store again for a key it has found while it holds the lock;
// each row changes that key's row behind the batch's back first (undone with a failed call,
// missing and then made, deleted by the batch, deleted by another process between two runs of
// the lock). Opening the key again must find its row as it is now, and a value written through
// it must be in the store.
struct StaleKeyCase {
    const char* what;
    // Runs inside the write batch, with "Software" open as `soft`; leaves "Made" as it was.
    std::function<void(KeyHandle soft)> before;
};

class KeyRowsInABatchTest : public FreshStore,
                            public ::testing::WithParamInterface<StaleKeyCase> {};

TEST_P(KeyRowsInABatchTest, AKeyOpenedAgainIsTheKeyAsItIsNow) {
    KeyHandle soft = 0;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software", &soft), Success);
    BeginBatch(BatchKind::Writes);
    GetParam().before(soft);
    KeyHandle made = 0;
    ASSERT_EQ(RegCreateKeyA(soft, "Made", &made), Success);
    EXPECT_EQ(SetText(made, "v", "kept"), Success);
    RegCloseKey(made);
    EXPECT_EQ(EndBatch(), Success);
    RegCloseKey(soft);
    // Read as another process reads the store, past anything this one may keep.
    OtherConnection other(StorePath());
    EXPECT_EQ(other.DataOf("Made", "v"), std::string("kept") + '\0')
        << "the value went to a row the key no longer has";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeyRowsInABatchTest,
    ::testing::Values(
        StaleKeyCase{"MadeByAnUndoneCall",
                     [](KeyHandle soft) {
                         {
                             OtherConnection other(StorePath());
                             other.Exec("CREATE TRIGGER refuse BEFORE INSERT ON keys WHEN "
                                        "CAST(NEW.name AS TEXT) = 'Refused'"
                                        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
                         }
                         KeyHandle refused = 0;
                         EXPECT_EQ(RegCreateKeyA(soft, "Made\\Refused", &refused), AccessDenied);
                     }},
        StaleKeyCase{"MissingAndThenMadeByTheBatch",
                     [](KeyHandle soft) {
                         KeyHandle made = 0;
                         EXPECT_EQ(RegOpenKeyExA(soft, "Made", 0, KEY_READ, &made), FileNotFound);
                         EXPECT_EQ(RegCreateKeyA(soft, "Made", &made), Success);
                         RegCloseKey(made);
                     }},
        StaleKeyCase{"DeletedByTheBatch",
                     [](KeyHandle soft) {
                         KeyHandle made = 0;
                         EXPECT_EQ(RegCreateKeyA(soft, "Made", &made), Success);
                         RegCloseKey(made);
                         EXPECT_EQ(RegDeleteKeyA(soft, "Made"), Success);
                     }},
        StaleKeyCase{"DeletedByAnotherProcessBetweenRuns",
                     [](KeyHandle soft) {
                         KeyHandle made = 0;
                         EXPECT_EQ(RegCreateKeyA(soft, "Made", &made), Success);
                         RegCloseKey(made);
                         // The run of the lock ends here and another begins after the deletion.
                         EXPECT_EQ(EndBatch(), Success);
                         OtherConnection other(StorePath());
                         other.Exec("DELETE FROM keys WHERE CAST(name AS TEXT) = 'Made'");
                         BeginBatch(BatchKind::Writes);
                     }}),
    [](const ::testing::TestParamInfo<StaleKeyCase>& row) { return std::string(row.param.what); });
