// The registry service on a real SQLite file in a private data folder.
#include "tests/registry/FreshStore.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace platform::reg;

namespace {

// A failed call is reported with its path but does not end the test, and the caller then gets
// whatever the handle holds, 0 if it was left alone. The handle belongs to the caller; tests that
// do not close it rely on handles ending with the store.
KeyHandle Create(KeyHandle root, const char* path) {
    KeyHandle key = 0;
    EXPECT_EQ(RegCreateKeyA(root, path, &key), Success) << path;
    return key;
}

// Passes the length without a closing null, so the tests can see the service add one. Because the
// length is explicit, a text with a null inside arrives complete.
std::int32_t SetText(KeyHandle key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<std::uint32_t>(text.size()));
}

// Asks twice: first without a buffer to learn the length, then with a buffer of exactly that size.
// The result is the raw data, so a stored text comes back with its closing null, "abc" as four
// bytes. The question marks make bytes that were not filled in stand out.
std::string Stored(KeyHandle key, const char* name) {
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, nullptr, &length), Success);
    std::string data(length, '?');
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type,
                               reinterpret_cast<std::uint8_t*>(data.data()), &length),
              Success);
    return data;
}

// Enumeration by index, names only: subkeys or values.
using EnumName = std::int32_t (*)(KeyHandle key, std::uint32_t index, char* name,
                                  std::uint32_t* length);

// Gives the key enumeration the same shape as the value enumeration below, so one loop can walk
// either.
std::int32_t SubkeyAt(KeyHandle key, std::uint32_t index, char* name, std::uint32_t* length) {
    return RegEnumKeyExA(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
}

std::int32_t ValueAt(KeyHandle key, std::uint32_t index, char* name, std::uint32_t* length) {
    return RegEnumValueA(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
}

// The entry at `index` into a name buffer of `size` bytes.
std::int32_t EnumInto(EnumName enumerate, KeyHandle key, std::uint32_t index, std::uint32_t size) {
    std::vector<char> name(size);
    // The service writes a length back through the pointer, but size is a local copy, so callers
    // see only the result code.
    return enumerate(key, index, name.data(), &size);
}

// Walks the indexes from 0 until a call stops succeeding. Any ending other than NoMoreItems is
// reported as a failure, and the names gathered so far are still returned.
std::vector<std::string> Names(KeyHandle key, EnumName enumerate) {
    std::vector<std::string> names;
    char buf[256];
    for (std::uint32_t i = 0;; ++i) {
        // Set again in each round, since the call replaces the buffer size with the length of the
        // name. Without this, a short name would leave too little room for a longer one after it.
        std::uint32_t length = sizeof buf;
        std::int32_t rc = enumerate(key, i, buf, &length);
        if (rc != Success) {
            EXPECT_EQ(rc, NoMoreItems);
            return names;
        }
        names.emplace_back(buf, length);
    }
}

std::vector<std::string> SubkeyNames(KeyHandle key) {
    return Names(key, SubkeyAt);
}

std::vector<std::string> ValueNames(KeyHandle key) {
    return Names(key, ValueAt);
}

// Opens `path` below HKEY_CURRENT_USER with `rights` only, makes the call through that
// handle and closes it.
std::int32_t WithRights(const char* path, std::uint32_t rights,
                        const std::function<std::int32_t(KeyHandle)>& call) {
    // The result of opening is not checked here. The rows expect their code from the call itself,
    // so the rights are tested where the handle is used.
    KeyHandle key = 0;
    RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, rights, &key);
    // Kept before closing, so the row answers with the code of the call and not with that of the
    // close.
    const std::int32_t rc = call(key);
    RegCloseKey(key);
    return rc;
}

} // namespace

class RegistryServiceTest : public FreshStore {};

// A small tree every result-code row starts from: Software\A holds the value V and the subkey B.
struct SmallTree {
    KeyHandle a = 0;
    // A row that opens a key leaves its handle here; the test closes it.
    KeyHandle out = 0;
};

// The call gets the tree by reference, which lets a row leave an opened handle in it for the test
// to close.
struct ResultCase {
    const char* name;
    std::function<std::int32_t(SmallTree&)> call;
    std::int32_t expected;
};

void PrintTo(const ResultCase& c, std::ostream* os) {
    *os << c.name;
}

class ResultCodeTest : public FreshStore, public ::testing::WithParamInterface<ResultCase> {};

// One row per rule: what the call does to a small tree, and the code it must answer.
TEST_P(ResultCodeTest, Answers) {
    SmallTree tree;
    tree.a = Create(HKEY_CURRENT_USER, "Software\\A");
    Create(HKEY_CURRENT_USER, "Software\\A\\B");
    ASSERT_EQ(SetText(tree.a, "V", "abc"), Success);
    EXPECT_EQ(GetParam().call(tree), GetParam().expected);
    // Stays 0 unless the row opened something, so rows that are meant to fail have nothing to
    // close.
    if (tree.out != 0) {
        RegCloseKey(tree.out);
    }
}

// The same rows inside a batch of either kind, the small tree made inside it too: a batch
// changes when calls are committed, never what they answer.
TEST_P(ResultCodeTest, AnswersTheSameInsideABatch) {
    // Both rounds run on the same store, so the second one finds the keys of the first and opens
    // them instead of creating them.
    for (BatchKind kind : {BatchKind::Reads, BatchKind::Writes}) {
        SCOPED_TRACE(kind == BatchKind::Reads ? "read batch" : "write batch");
        BeginBatch(kind);
        // Made anew in each round, so a handle closed at the end of the first cannot be used or
        // closed again in the second.
        SmallTree tree;
        tree.a = Create(HKEY_CURRENT_USER, "Software\\A");
        RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\A\\B"));
        // EXPECT and not ASSERT from here on: an ASSERT would leave the test before EndBatch and
        // keep the batch open.
        EXPECT_EQ(SetText(tree.a, "V", "abc"), Success);
        EXPECT_EQ(GetParam().call(tree), GetParam().expected);
        EXPECT_EQ(EndBatch(), Success);
        RegCloseKey(tree.a);
        if (tree.out != 0) {
            RegCloseKey(tree.out);
        }
    }
}

// The rows depend on the exact content of the small tree. Software\A has one subkey and one value,
// so index 1 is already past the end for both, and the one-letter name B does not fit a one-byte
// buffer because its null needs room too.
const ResultCase ResultCases[] = {
    {"OpenExisting",
     [](SmallTree& t) {
         // Written in lower case although the key was created as Software\A, so the row also shows
         // that paths are matched without regard to case.
         return RegOpenKeyExA(HKEY_CURRENT_USER, "software\\a", 0, KEY_READ, &t.out);
     },
     Success},
    {"OpenMissing",
     [](SmallTree& t) {
         return RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nope", 0, KEY_READ, &t.out);
     },
     FileNotFound},
    {"OpenBelowRoot0",
     [](SmallTree& t) { return RegOpenKeyExA(0, "Software", 0, KEY_READ, &t.out); }, InvalidHandle},
    {"UnknownHandle", [](SmallTree& t) { return RegOpenKeyA(0x1234, "", &t.out); }, InvalidHandle},
    {"OptionsNot0",
     [](SmallTree& t) { return RegOpenKeyExA(HKEY_CURRENT_USER, "", 1, KEY_READ, &t.out); },
     InvalidParameter},
    {"EmptyLevel",
     [](SmallTree& t) { return RegCreateKeyA(HKEY_CURRENT_USER, "Software\\\\X", &t.out); },
     InvalidParameter},
    {"LeadingBackslash",
     [](SmallTree& t) { return RegCreateKeyA(HKEY_CURRENT_USER, "\\X", &t.out); },
     InvalidParameter},
    {"LevelOf256Chars",
     [](SmallTree& t) {
         return RegCreateKeyA(HKEY_CURRENT_USER, std::string(256, 'k').c_str(), &t.out);
     },
     InvalidParameter},
    {"NoResultPointer", [](SmallTree&) { return RegOpenKeyA(HKEY_CURRENT_USER, "", nullptr); },
     InvalidParameter},
    {"ValueMissing",
     [](SmallTree& t) {
         std::uint32_t n = 0;
         return RegQueryValueExA(t.a, "W", nullptr, nullptr, nullptr, &n);
     },
     FileNotFound},
    {"BufferTooSmall",
     [](SmallTree& t) {
         std::uint8_t b[2];
         std::uint32_t n = 2;
         std::int32_t rc = RegQueryValueExA(t.a, "v", nullptr, nullptr, b, &n);
         // The stored text is "abc" and its null, so the call must report 4 bytes needed along
         // with its code. Any other length is returned negated, which matches no expected code and
         // shows the wrong length: an untouched 2 would appear as -2.
         return n == 4 ? rc : -n;
     },
     MoreData},
    {"EnumPastLastKey", [](SmallTree& t) { return EnumInto(SubkeyAt, t.a, 1, 8); }, NoMoreItems},
    {"EnumNameTooLong", [](SmallTree& t) { return EnumInto(SubkeyAt, t.a, 0, 1); }, MoreData},
    {"EnumPastLastValue", [](SmallTree& t) { return EnumInto(ValueAt, t.a, 1, 8); }, NoMoreItems},
    {"DeleteKeyWithSubkeys", [](SmallTree& t) { return RegDeleteKeyA(t.a, ""); }, AccessDenied},
    {"DeleteARoot", [](SmallTree&) { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""); }, AccessDenied},
    {"QueryThroughWriteOnlyHandle",
     [](SmallTree&) {
         // The value V exists, so the refusal can only come from the handle's missing read right.
         return WithRights("Software\\A", KEY_WRITE, [](KeyHandle w) {
             std::uint32_t n = 0;
             return RegQueryValueExA(w, "V", nullptr, nullptr, nullptr, &n);
         });
     },
     AccessDenied},
    {"SetThroughReadOnlyHandle",
     [](SmallTree&) {
         return WithRights("Software\\A", KEY_READ,
                           [](KeyHandle r) { return SetText(r, "X", "x"); });
     },
     AccessDenied},
    {"DeleteWithoutDeleteRight",
     [](SmallTree&) {
         // B has no subkeys. A would be refused for having one, with the same code, and the row
         // would then prove nothing about the right to delete.
         return WithRights("Software\\A\\B", KEY_READ,
                           [](KeyHandle r) { return RegDeleteKeyA(r, ""); });
     },
     AccessDenied},
    {"ClosedHandle",
     [](SmallTree& t) {
         KeyHandle k = Create(HKEY_CURRENT_USER, "Software\\C");
         RegCloseKey(k);
         return RegOpenKeyA(k, "", &t.out);
     },
     InvalidHandle},
    {"CloseTwice",
     [](SmallTree&) {
         KeyHandle k = Create(HKEY_CURRENT_USER, "Software\\C");
         RegCloseKey(k);
         // Only the second close is judged; the first one has already ended the handle.
         return RegCloseKey(k);
     },
     InvalidHandle},
    {"HandleOfADeletedKey",
     [](SmallTree&) {
         // Two handles to one key: the key is deleted through the second and then written through
         // the first. That handle is still open, so the answer is KeyDeleted and not
         // InvalidHandle, and both still have to be closed.
         KeyHandle k = Create(HKEY_CURRENT_USER, "Software\\D");
         KeyHandle other = Create(HKEY_CURRENT_USER, "Software\\D");
         EXPECT_EQ(RegDeleteKeyA(other, ""), Success);
         std::int32_t rc = SetText(k, "X", "x");
         RegCloseKey(k);
         RegCloseKey(other);
         return rc;
     },
     KeyDeleted},
    {"DeleteMissingValue", [](SmallTree& t) { return RegDeleteValueA(t.a, "nothing"); },
     FileNotFound},
};

INSTANTIATE_TEST_SUITE_P(Rules, ResultCodeTest, ::testing::ValuesIn(ResultCases),
                         [](const ::testing::TestParamInfo<ResultCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RegistryServiceTest, NamesKeepTheirCaseAndCompareWithoutIt) {
    KeyHandle parent = Create(HKEY_LOCAL_MACHINE, "Software\\Order");
    // Created out of order and in mixed case, so the sorted list below must come from the service
    // and not from the order of creation.
    for (const char* name : {"b", "_x", "A", "C", "a1"}) {
        RegCloseKey(Create(parent, name));
    }
    // Differs from the existing path only in case, so it must open b; a new key would show up as a
    // sixth name.
    KeyHandle again = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\order\\B");
    RegCloseKey(again);
    // Names compare folded to upper case, so "_" sorts after the letters.
    EXPECT_EQ(SubkeyNames(parent), (std::vector<std::string>{"A", "a1", "b", "C", "_x"}));

    ASSERT_EQ(SetText(parent, "Zeta", "1"), Success);
    ASSERT_EQ(SetText(parent, "alpha", "2"), Success);
    ASSERT_EQ(SetText(parent, "ZETA", "3"), Success); // overwrite keeps name and place
    // Values are listed in the order they were first set, unlike subkeys, which are sorted: Zeta
    // stays before alpha.
    EXPECT_EQ(ValueNames(parent), (std::vector<std::string>{"Zeta", "alpha"}));
    // The length 2 has to be given, since a string built from the literal alone would stop at the
    // null and hold one character.
    EXPECT_EQ(Stored(parent, "zeta"), std::string("3\0", 2));
}

// A closing null is added only where it is missing: "abc" given as three or as four bytes is
// stored as four both times, and an empty text becomes a single null. Binary data gets none, so a
// length of 0 stays 0.
TEST_F(RegistryServiceTest, TextValuesEndInExactlyOneNullAndBytesMayBeEmpty) {
    KeyHandle key = Create(HKEY_CURRENT_USER, "Software\\Values");
    const std::string withNull("abc\0", 4);
    ASSERT_EQ(SetText(key, "plain", "abc"), Success);
    ASSERT_EQ(SetText(key, "terminated", withNull), Success);
    ASSERT_EQ(SetText(key, "empty", ""), Success);
    ASSERT_EQ(RegSetValueExA(key, "bytes", 0, REG_BINARY, nullptr, 0), Success);
    EXPECT_EQ(Stored(key, "plain"), withNull);
    EXPECT_EQ(Stored(key, "terminated"), withNull);
    EXPECT_EQ(Stored(key, "empty"), std::string(1, '\0'));
    EXPECT_EQ(Stored(key, "bytes"), "");

    // An empty subkey opens the key itself.
    KeyHandle same = 0;
    ASSERT_EQ(RegOpenKeyExA(key, "", 0, KEY_READ, &same), Success);
    EXPECT_EQ(Stored(same, "plain"), withNull);
}

// No call reopens the store explicitly; the next registry call after CloseStore does it. The value
// must then come from the file, and the old handle must be refused although its key still exists.
TEST_F(RegistryServiceTest, StoreIsPrivateAndSurvivesReopening) {
    KeyHandle key = Create(HKEY_CURRENT_USER, "Software\\Keep");
    ASSERT_EQ(SetText(key, "v", "kept"), Success);
    CloseStore();
    struct stat st {};
    ASSERT_EQ(::stat(home_.RegistryFile().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may read and write
    // the file, and nobody else has access. The folder below also needs the owner's execute bit to
    // be entered, hence 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((home_.Path() + "/ulvo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    KeyHandle reopened = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Keep", 0, KEY_READ, &reopened), Success);
    EXPECT_EQ(Stored(reopened, "v"), std::string("kept\0", 5));
    EXPECT_EQ(RegOpenKeyA(key, "", &reopened), InvalidHandle) << "handles die with the store";
}

// The key and value are written first, while the store still accepts writes, since a read-only
// store could not create them.
TEST_F(RegistryServiceTest, ReadOnlyStoreRefusesWritesAndStillReads) {
    KeyHandle key = Create(HKEY_CURRENT_USER, "Software\\RO");
    ASSERT_EQ(SetText(key, "v", "x"), Success);
    ReopenStoreReadOnly();
    KeyHandle ro = 0;
    // Asking for all rights succeeds even on a read-only store; the refusal comes with each write
    // and not with the open.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\RO", 0, KEY_ALL_ACCESS, &ro), Success);
    EXPECT_EQ(Stored(ro, "v"), std::string("x\0", 2));
    EXPECT_EQ(SetText(ro, "v", "y"), AccessDenied);
    EXPECT_EQ(RegDeleteValueA(ro, "v"), AccessDenied);
    KeyHandle created = 0;
    EXPECT_EQ(RegCreateKeyA(ro, "New", &created), AccessDenied);
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\RO", &created), Success)
        << "an existing key opens even when nothing can be written";
    // Read once more after the refused calls, to show that neither the overwrite nor the deletion
    // left a trace.
    EXPECT_EQ(Stored(ro, "v"), std::string("x\0", 2));
}

// A valid SQLite file of someone else's: built as a store, then stripped of our mark.
QByteArray ForeignDatabase(const TempDataHome& home) {
    KeyHandle k = Create(HKEY_CURRENT_USER, "X");
    RegCloseKey(k);
    // The store has to be closed before its file is read as raw bytes, so that the copy is
    // complete and nothing holds the file when it is removed below.
    CloseStore();
    QFile f(QString::fromStdString(home.RegistryFile()));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // application_id lives at byte offset 68 of the database header.
    std::memset(bytes.data() + 68, 0, 4);
    // Removed so that the test itself puts the altered bytes in place, the same way as for the
    // other contents.
    QFile::remove(QString::fromStdString(home.RegistryFile()));
    return bytes;
}

// The function gets the data folder because one row builds a real store there first; the others
// ignore it and return fixed bytes.
struct StoreContent {
    const char* name;
    std::function<QByteArray(const TempDataHome&)> bytes;
};

void PrintTo(const StoreContent& c, std::ostream* os) {
    *os << c.name;
}

class ForeignStoreTest : public FreshStore, public ::testing::WithParamInterface<StoreContent> {};

// A store that is not ours is never changed: each call answers BadStore and says why.
TEST_P(ForeignStoreTest, IsLeftUntouched) {
    const QByteArray bytes = GetParam().bytes(home_);
    // Makes sure no store is open, so the next registry call has to open the file planted below.
    CloseStore();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home_.Path() + "/ulvo")));
    {
        // The inner block ends the life of f, which closes the file and writes out its bytes
        // before the service opens it.
        QFile f(QString::fromStdString(home_.RegistryFile()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    KeyHandle key = 0;
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\New", &key), BadStore);
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "", &key), BadStore);
    // The error text must contain the path of the file, so a user can tell which file was refused.
    EXPECT_NE(LastStoreError().find(home_.RegistryFile()), std::string::npos) << LastStoreError();
    // Closed before the comparison, so a change made only while closing would be noticed too.
    CloseStore();
    QFile f(QString::fromStdString(home_.RegistryFile()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes) << "the store file was changed";
    // SQLite puts its write-ahead log beside the database under this suffix, so such a file would
    // show that the foreign database had been opened for more than a look.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(home_.RegistryFile() + "-wal")));
}

INSTANTIATE_TEST_SUITE_P(
    Contents, ForeignStoreTest,
    ::testing::Values(StoreContent{"TextGarbage",
                                   [](const TempDataHome&) {
                                       // Repeated 300 times the 23 characters make 6900 bytes,
                                       // well beyond SQLite's 100-byte file header, so the refusal
                                       // is not just about a file that is too short.
                                       return QByteArray("this is not a database\n").repeated(300);
                                   }},
                      StoreContent{"SqliteHeaderThenGarbage",
                                   [](const TempDataHome&) {
                                       // The size 16 keeps the closing null, which is part of
                                       // SQLite's signature. The file therefore starts like a
                                       // database and has to be refused for what follows.
                                       return QByteArray("SQLite format 3\0", 16) +
                                              QByteArray(5000, '\x7f');
                                   }},
                      StoreContent{"ForeignDatabase", ForeignDatabase}),
    [](const ::testing::TestParamInfo<StoreContent>& info) {
        return std::string(info.param.name);
    });

// One text serves as key name, value name and data. If any of them were pasted into a statement,
// its quote would end the literal and the rest would run as SQL; here all three must come back
// unchanged.
TEST_F(RegistryServiceTest, NamesAndDataNeverBecomeSql) {
    const char* hostile = "x'); DROP TABLE keys; --";
    KeyHandle key = Create(HKEY_CURRENT_USER, hostile);
    ASSERT_EQ(SetText(key, hostile, hostile), Success);
    KeyHandle again = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, hostile, 0, KEY_READ, &again), Success);
    EXPECT_EQ(Stored(again, hostile), std::string(hostile) + '\0');
}
