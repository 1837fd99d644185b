// Enumeration on one handle, index after index, while keys and values change between the
// calls: every answer is the entry at that index in the store as it is now.
#include "platform/registry/NameFold.h"
#include "platform/registry/StoreFile.h"
#include "tests/registry/FreshStore.h"

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace platform::reg;

namespace {

KeyHandle Create(KeyHandle root, const std::string& path) {
    KeyHandle key = 0;
    EXPECT_EQ(RegCreateKeyA(root, path.c_str(), &key), Success) << path;
    return key;
}

void AddKey(KeyHandle parent, const std::string& name) {
    RegCloseKey(Create(parent, name));
}

void SetText(KeyHandle key, const std::string& name, const std::string& text) {
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const std::uint8_t*>(text.data()),
                             static_cast<std::uint32_t>(text.size())),
              Success);
}

enum class Listing { Subkeys, Values };

// One enumeration call of either kind on a handle.
std::int32_t EnumAt(Listing listing, KeyHandle key, std::uint32_t index, char* name,
                    std::uint32_t* length) {
    return listing == Listing::Subkeys
               ? RegEnumKeyExA(key, index, name, length, nullptr, nullptr, nullptr, nullptr)
               : RegEnumValueA(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
}

// Names from index `from` on, one call per index on the same handle, up to "no more".
std::vector<std::string> NamesFrom(Listing listing, KeyHandle key, std::uint32_t from) {
    std::vector<std::string> names;
    char buf[256];
    for (std::uint32_t i = from;; ++i) {
        std::uint32_t length = sizeof buf;
        std::int32_t rc = EnumAt(listing, key, i, buf, &length);
        if (rc != Success) {
            EXPECT_EQ(rc, NoMoreItems) << "index " << i;
            return names;
        }
        names.emplace_back(buf, length);
    }
}

std::vector<std::string> SubkeysFrom(KeyHandle key, std::uint32_t from) {
    return NamesFrom(Listing::Subkeys, key, from);
}

std::vector<std::string> ValuesFrom(KeyHandle key, std::uint32_t from) {
    return NamesFrom(Listing::Values, key, from);
}

// Changes the store through a connection of its own, as another process would.
void InsertKeyElsewhere(const std::string& storeFile, KeyHandle root, const std::string& parent,
                        const std::string& name) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT INTO keys(parent, name, fold) SELECT id, ?1, ?2 FROM keys"
                                 " WHERE parent = ?3 AND fold = ?4",
                                 -1, &s, nullptr),
              SQLITE_OK);
    const std::string fold = FoldName(name);
    const std::string parentFold = FoldName(parent);
    sqlite3_bind_blob(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, RootRow(root));
    sqlite3_bind_blob(s, 4, parentFold.data(), static_cast<int>(parentFold.size()),
                      SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

} // namespace

struct Interleaving {
    const char* name;
    Listing listing;
    // Asked for 0 up to this index on the handle before the change.
    std::uint32_t before;
    // Changes the store through another handle (or connection) below HKCU\Enum.
    std::function<void(KeyHandle parent, const std::string& storeFile)> change;
    // The index asked for next, and every answer from there on.
    std::uint32_t next;
    std::vector<std::string> expected;
};

void PrintTo(const Interleaving& c, std::ostream* os) {
    *os << c.name;
}

class InterleavingTest : public FreshStore, public ::testing::WithParamInterface<Interleaving> {};

// HKCU\Enum holds the subkeys b, D, f, H and the values v1 to v4, created in that order.
TEST_P(InterleavingTest, AnswersFromTheStoreAsItIsNow) {
    const Interleaving& c = GetParam();
    KeyHandle parent = Create(HKEY_CURRENT_USER, "Enum");
    for (const char* name : {"f", "D", "H", "b"}) {
        AddKey(parent, name);
    }
    for (const char* name : {"v1", "v2", "v3", "v4"}) {
        SetText(parent, name, name);
    }
    const std::vector<std::string> subkeys{"b", "D", "f", "H"};
    const std::vector<std::string> values{"v1", "v2", "v3", "v4"};
    KeyHandle handle = Create(HKEY_CURRENT_USER, "Enum");
    // The whole listing once, then again up to `before`, so the handle's cursor stands there.
    const auto& all = c.listing == Listing::Subkeys ? subkeys : values;
    ASSERT_EQ(NamesFrom(c.listing, handle, 0), all);
    char buf[256];
    for (std::uint32_t i = 0; i <= c.before; ++i) {
        std::uint32_t length = sizeof buf;
        std::int32_t rc = EnumAt(c.listing, handle, i, buf, &length);
        ASSERT_EQ(rc, Success);
        ASSERT_EQ(std::string(buf, length), all[i]);
    }
    c.change(parent, home_.RegistryFile());
    EXPECT_EQ(NamesFrom(c.listing, handle, c.next), c.expected);
    RegCloseKey(handle);
    RegCloseKey(parent);
}

namespace {

void Delete(KeyHandle parent, const char* name) {
    EXPECT_EQ(RegDeleteKeyA(parent, name), Success);
}

void DeleteValue(KeyHandle parent, const char* name) {
    EXPECT_EQ(RegDeleteValueA(parent, name), Success);
}

// The changes of the rows below, made below HKCU\Enum through the parent's handle.
using Change = std::function<void(KeyHandle parent, const std::string& storeFile)>;

Change Unchanged() {
    return [](KeyHandle, const std::string&) {};
}

Change AddingKey(const char* name) {
    return [name](KeyHandle p, const std::string&) { AddKey(p, name); };
}

Change DeletingKey(const char* name) {
    return [name](KeyHandle p, const std::string&) { Delete(p, name); };
}

Change SettingText(const char* name, const char* text) {
    return [name, text](KeyHandle p, const std::string&) { SetText(p, name, text); };
}

Change DeletingValue(const char* name) {
    return [name](KeyHandle p, const std::string&) { DeleteValue(p, name); };
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Changes, InterleavingTest,
    ::testing::Values(
        Interleaving{"NothingChanges", Listing::Subkeys, 1, Unchanged(), 2, {"f", "H"}},
        Interleaving{"SubkeyInsertedBeforeTheCursor",
                     Listing::Subkeys,
                     1,
                     AddingKey("a"),
                     2,
                     {"D", "f", "H"}},
        Interleaving{"SubkeyInsertedAfterTheCursor",
                     Listing::Subkeys,
                     1,
                     AddingKey("E"),
                     2,
                     {"E", "f", "H"}},
        Interleaving{
            "SubkeyDeletedBeforeTheCursor", Listing::Subkeys, 1, DeletingKey("b"), 2, {"H"}},
        Interleaving{"SubkeyDeletedAtTheCursor", Listing::Subkeys, 1, DeletingKey("d"), 2, {"H"}},
        Interleaving{
            "SubkeyDeletedAfterTheCursor", Listing::Subkeys, 1, DeletingKey("F"), 2, {"H"}},
        Interleaving{"SameIndexAgainAfterAnInsertBeforeIt",
                     Listing::Subkeys,
                     1,
                     AddingKey("A"),
                     1,
                     {"b", "D", "f", "H"}},
        Interleaving{"SubkeyInsertedByAnotherConnection",
                     Listing::Subkeys,
                     1,
                     [](KeyHandle, const std::string& file) {
                         InsertKeyElsewhere(file, HKEY_CURRENT_USER, "Enum", "c");
                     },
                     2,
                     {"D", "f", "H"}},
        Interleaving{"ValueWrittenBetweenSubkeyCalls",
                     Listing::Subkeys,
                     1,
                     SettingText("v5", "x"),
                     2,
                     {"f", "H"}},
        Interleaving{
            "ValueDeletedBeforeTheCursor", Listing::Values, 1, DeletingValue("V1"), 2, {"v4"}},
        Interleaving{"ValueDeletedAtTheCursor", Listing::Values, 1, DeletingValue("v2"), 2, {"v4"}},
        Interleaving{"ValueAddedAtTheEnd",
                     Listing::Values,
                     1,
                     SettingText("v5", "x"),
                     2,
                     {"v3", "v4", "v5"}},
        Interleaving{"ValueOverwrittenKeepsItsPlace",
                     Listing::Values,
                     1,
                     SettingText("V1", "again"),
                     2,
                     {"v3", "v4"}},
        Interleaving{"ValueDeletedAndCreatedAgainMovesToTheEnd",
                     Listing::Values,
                     1,
                     [](KeyHandle p, const std::string&) {
                         DeleteValue(p, "v1");
                         SetText(p, "v1", "back");
                     },
                     2,
                     {"v4", "v1"}},
        Interleaving{
            "ValueCursorAtTheLastValue", Listing::Values, 3, SettingText("v0", "new"), 4, {"v0"}}),
    [](const ::testing::TestParamInfo<Interleaving>& info) {
        return std::string(info.param.name);
    });

class EnumerationTest : public FreshStore {};

// Enough subkeys to fill many pages of the index; names differ in case and in how they fold.
TEST_F(EnumerationTest, ManySubkeysInFoldedOrder) {
    constexpr int Count = 1500;
    KeyHandle parent = Create(HKEY_LOCAL_MACHINE, "Software\\Many");
    std::vector<std::string> expected;
    char name[64];
    for (int i = 0; i < Count; ++i) {
        // Odd numbers in lower case: the order must not follow the letter case.
        std::snprintf(name, sizeof name,
                      i % 2 ? "unit-%05d-with-a-longer-name" : "UNIT-%05d-WITH-A-LONGER-NAME", i);
        expected.push_back(name);
    }
    // Created back to front, so creation order and sorted order differ.
    for (int i = Count - 1; i >= 0; --i) {
        AddKey(parent, expected[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(SubkeysFrom(parent, 0), expected);

    // Any index still answers on its own, before and after a run of steps.
    char buf[64];
    for (std::uint32_t index : {1000u, 10u, 11u, 1499u, 1500u, 0u}) {
        std::uint32_t length = sizeof buf;
        std::int32_t rc =
            RegEnumKeyExA(parent, index, buf, &length, nullptr, nullptr, nullptr, nullptr);
        if (index >= Count) {
            EXPECT_EQ(rc, NoMoreItems);
        } else {
            ASSERT_EQ(rc, Success) << index;
            EXPECT_EQ(std::string(buf, length), expected[index]);
        }
    }
}

TEST_F(EnumerationTest, NamesThatDifferOnlyInCase) {
    KeyHandle parent = Create(HKEY_CURRENT_USER, "Case");
    for (const char* name : {"abc", "ABC", "Abc", "\xE4", "_", "Z", "a"}) {
        AddKey(parent, name);
    }
    // One key per folded name, in the case it was first created with; "_" and bytes above
    // 0x7F sort after the letters.
    EXPECT_EQ(SubkeysFrom(parent, 0), (std::vector<std::string>{"a", "abc", "Z", "_", "\xE4"}));

    for (const char* name : {"Port", "PORT", "port"}) {
        SetText(parent, name, name);
    }
    EXPECT_EQ(ValuesFrom(parent, 0), std::vector<std::string>{"Port"});
}

// A name that does not fit is asked for again with a larger buffer: the same index answers the
// same name, and the listing goes on from there.
TEST_F(EnumerationTest, SameIndexAgainAfterMoreData) {
    KeyHandle parent = Create(HKEY_CURRENT_USER, "Retry");
    for (const char* name : {"a", "a-much-longer-name", "b"}) {
        AddKey(parent, name);
        SetText(parent, name, "x");
    }
    char small[4];
    char big[64];
    std::uint32_t length = sizeof small;
    ASSERT_EQ(RegEnumKeyExA(parent, 0, small, &length, nullptr, nullptr, nullptr, nullptr),
              Success);
    length = sizeof small;
    ASSERT_EQ(RegEnumKeyExA(parent, 1, small, &length, nullptr, nullptr, nullptr, nullptr),
              MoreData);
    EXPECT_EQ(length, 18u);
    length = sizeof big;
    ASSERT_EQ(RegEnumKeyExA(parent, 1, big, &length, nullptr, nullptr, nullptr, nullptr), Success);
    EXPECT_EQ(std::string(big, length), "a-much-longer-name");
    EXPECT_EQ(SubkeysFrom(parent, 2), std::vector<std::string>{"b"});

    length = sizeof small;
    ASSERT_EQ(RegEnumValueA(parent, 0, small, &length, nullptr, nullptr, nullptr, nullptr),
              Success);
    length = sizeof small;
    ASSERT_EQ(RegEnumValueA(parent, 1, small, &length, nullptr, nullptr, nullptr, nullptr),
              MoreData);
    length = sizeof big;
    ASSERT_EQ(RegEnumValueA(parent, 1, big, &length, nullptr, nullptr, nullptr, nullptr), Success);
    EXPECT_EQ(std::string(big, length), "a-much-longer-name");
    EXPECT_EQ(ValuesFrom(parent, 2), std::vector<std::string>{"b"});
}
