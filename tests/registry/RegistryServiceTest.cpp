// The registry service on a real SQLite file in a private data folder.
#include "tests/registry/FreshStore.h"

#include <QFile>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace platform::reg;

namespace {

KeyHandle Create(KeyHandle root, const char* path) {
    KeyHandle key = 0;
    EXPECT_EQ(RegCreateKeyA(root, path, &key), Success) << path;
    return key;
}

std::int32_t SetText(KeyHandle key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<std::uint32_t>(text.size()));
}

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

std::vector<std::string> SubkeyNames(KeyHandle key) {
    std::vector<std::string> names;
    char buf[256];
    for (std::uint32_t i = 0;; ++i) {
        std::uint32_t length = sizeof buf;
        std::int32_t rc = RegEnumKeyExA(key, i, buf, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc != Success) {
            EXPECT_EQ(rc, NoMoreItems);
            return names;
        }
        names.emplace_back(buf, length);
    }
}

std::vector<std::string> ValueNames(KeyHandle key) {
    std::vector<std::string> names;
    char buf[256];
    for (std::uint32_t i = 0;; ++i) {
        std::uint32_t length = sizeof buf;
        std::int32_t rc = RegEnumValueA(key, i, buf, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc != Success) {
            EXPECT_EQ(rc, NoMoreItems);
            return names;
        }
        names.emplace_back(buf, length);
    }
}

} // namespace

class RegistryServiceTest : public FreshStore {};

// One row per rule: what the call does to a small tree, and the code it must answer.
TEST_F(RegistryServiceTest, ResultCodes) {
    KeyHandle a = Create(HKEY_CURRENT_USER, "Software\\A");
    Create(HKEY_CURRENT_USER, "Software\\A\\B");
    ASSERT_EQ(SetText(a, "V", "abc"), Success);

    struct Case {
        const char* what;
        std::function<std::int32_t()> call;
        std::int32_t expected;
    };
    KeyHandle out = 0;
    const std::vector<Case> cases = {
        {"open existing",
         [&] { return RegOpenKeyExA(HKEY_CURRENT_USER, "software\\a", 0, KEY_READ, &out); },
         Success},
        {"open missing",
         [&] { return RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nope", 0, KEY_READ, &out); },
         FileNotFound},
        {"open below root 0", [&] { return RegOpenKeyExA(0, "Software", 0, KEY_READ, &out); },
         InvalidHandle},
        {"unknown handle", [&] { return RegOpenKeyA(0x1234, "", &out); }, InvalidHandle},
        {"options not 0", [&] { return RegOpenKeyExA(HKEY_CURRENT_USER, "", 1, KEY_READ, &out); },
         InvalidParameter},
        {"empty level", [&] { return RegCreateKeyA(HKEY_CURRENT_USER, "Software\\\\X", &out); },
         InvalidParameter},
        {"leading backslash", [&] { return RegCreateKeyA(HKEY_CURRENT_USER, "\\X", &out); },
         InvalidParameter},
        {"level of 256 chars",
         [&] { return RegCreateKeyA(HKEY_CURRENT_USER, std::string(256, 'k').c_str(), &out); },
         InvalidParameter},
        {"no result pointer", [&] { return RegOpenKeyA(HKEY_CURRENT_USER, "", nullptr); },
         InvalidParameter},
        {"value missing",
         [&] {
             std::uint32_t n = 0;
             return RegQueryValueExA(a, "W", nullptr, nullptr, nullptr, &n);
         },
         FileNotFound},
        {"buffer too small",
         [&] {
             std::uint8_t b[2];
             std::uint32_t n = 2;
             std::int32_t rc = RegQueryValueExA(a, "v", nullptr, nullptr, b, &n);
             return n == 4 ? rc : -n;
         },
         MoreData},
        {"enum past last key",
         [&] {
             char b[8];
             std::uint32_t n = 8;
             return RegEnumKeyExA(a, 1, b, &n, nullptr, nullptr, nullptr, nullptr);
         },
         NoMoreItems},
        {"enum name too long",
         [&] {
             char b[1];
             std::uint32_t n = 1;
             return RegEnumKeyExA(a, 0, b, &n, nullptr, nullptr, nullptr, nullptr);
         },
         MoreData},
        {"enum past last value",
         [&] {
             char b[8];
             std::uint32_t n = 8;
             return RegEnumValueA(a, 1, b, &n, nullptr, nullptr, nullptr, nullptr);
         },
         NoMoreItems},
        {"delete key with subkeys", [&] { return RegDeleteKeyA(a, ""); }, AccessDenied},
        {"delete a root", [&] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""); }, AccessDenied},
        {"query through write-only handle",
         [&] {
             KeyHandle w = 0;
             RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, KEY_WRITE, &w);
             std::uint32_t n = 0;
             std::int32_t rc = RegQueryValueExA(w, "V", nullptr, nullptr, nullptr, &n);
             RegCloseKey(w);
             return rc;
         },
         AccessDenied},
        {"set through read-only handle",
         [&] {
             KeyHandle r = 0;
             RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, KEY_READ, &r);
             std::int32_t rc = SetText(r, "X", "x");
             RegCloseKey(r);
             return rc;
         },
         AccessDenied},
        {"delete without delete right",
         [&] {
             KeyHandle r = 0;
             RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A\\B", 0, KEY_READ, &r);
             std::int32_t rc = RegDeleteKeyA(r, "");
             RegCloseKey(r);
             return rc;
         },
         AccessDenied},
        {"closed handle",
         [&] {
             KeyHandle k = Create(HKEY_CURRENT_USER, "Software\\C");
             RegCloseKey(k);
             return RegOpenKeyA(k, "", &out);
         },
         InvalidHandle},
        {"close twice",
         [&] {
             KeyHandle k = Create(HKEY_CURRENT_USER, "Software\\C");
             RegCloseKey(k);
             return RegCloseKey(k);
         },
         InvalidHandle},
        {"handle of a deleted key",
         [&] {
             KeyHandle k = Create(HKEY_CURRENT_USER, "Software\\D");
             KeyHandle other = Create(HKEY_CURRENT_USER, "Software\\D");
             EXPECT_EQ(RegDeleteKeyA(other, ""), Success);
             std::int32_t rc = SetText(k, "X", "x");
             RegCloseKey(k);
             RegCloseKey(other);
             return rc;
         },
         KeyDeleted},
        {"delete missing value", [&] { return RegDeleteValueA(a, "nothing"); }, FileNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.what;
        if (out != 0) {
            RegCloseKey(out);
            out = 0;
        }
    }
}

TEST_F(RegistryServiceTest, NamesKeepTheirCaseAndCompareWithoutIt) {
    KeyHandle parent = Create(HKEY_LOCAL_MACHINE, "Software\\Order");
    for (const char* name : {"b", "_x", "A", "C", "a1"}) {
        RegCloseKey(Create(parent, name));
    }
    KeyHandle again = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\order\\B");
    RegCloseKey(again);
    // Names compare folded to upper case, so "_" sorts after the letters.
    EXPECT_EQ(SubkeyNames(parent), (std::vector<std::string>{"A", "a1", "b", "C", "_x"}));

    ASSERT_EQ(SetText(parent, "Zeta", "1"), Success);
    ASSERT_EQ(SetText(parent, "alpha", "2"), Success);
    ASSERT_EQ(SetText(parent, "ZETA", "3"), Success); // overwrite keeps name and place
    EXPECT_EQ(ValueNames(parent), (std::vector<std::string>{"Zeta", "alpha"}));
    EXPECT_EQ(Stored(parent, "zeta"), std::string("3\0", 2));
}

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

TEST_F(RegistryServiceTest, StoreIsPrivateAndSurvivesReopening) {
    KeyHandle key = Create(HKEY_CURRENT_USER, "Software\\Keep");
    ASSERT_EQ(SetText(key, "v", "kept"), Success);
    CloseStore();
    struct stat st {};
    ASSERT_EQ(::stat(home_.RegistryFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((home_.Path() + "/ulvo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    KeyHandle reopened = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Keep", 0, KEY_READ, &reopened), Success);
    EXPECT_EQ(Stored(reopened, "v"), std::string("kept\0", 5));
    EXPECT_EQ(RegOpenKeyA(key, "", &reopened), InvalidHandle) << "handles die with the store";
}

TEST_F(RegistryServiceTest, ReadOnlyStoreRefusesWritesAndStillReads) {
    KeyHandle key = Create(HKEY_CURRENT_USER, "Software\\RO");
    ASSERT_EQ(SetText(key, "v", "x"), Success);
    ReopenStoreReadOnly();
    KeyHandle ro = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\RO", 0, KEY_ALL_ACCESS, &ro), Success);
    EXPECT_EQ(Stored(ro, "v"), std::string("x\0", 2));
    EXPECT_EQ(SetText(ro, "v", "y"), AccessDenied);
    EXPECT_EQ(RegDeleteValueA(ro, "v"), AccessDenied);
    KeyHandle created = 0;
    EXPECT_EQ(RegCreateKeyA(ro, "New", &created), AccessDenied);
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\RO", &created), Success)
        << "an existing key opens even when nothing can be written";
    EXPECT_EQ(Stored(ro, "v"), std::string("x\0", 2));
}

// A store that is not ours is never changed: each call answers BadStore and says why.
TEST_F(RegistryServiceTest, DamagedOrForeignStoreIsLeftUntouched) {
    struct Content {
        const char* what;
        QByteArray bytes;
    };
    QByteArray foreignDb;
    {
        // A valid SQLite file of someone else's: build it with a store, then strip our mark.
        KeyHandle k = Create(HKEY_CURRENT_USER, "X");
        RegCloseKey(k);
        CloseStore();
        QFile f(QString::fromStdString(home_.RegistryFile()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        foreignDb = f.readAll();
        // application_id lives at byte offset 68 of the database header.
        std::memset(foreignDb.data() + 68, 0, 4);
        QFile::remove(QString::fromStdString(home_.RegistryFile()));
    }
    const std::vector<Content> contents = {
        {"text garbage", QByteArray("this is not a database\n").repeated(300)},
        {"sqlite header then garbage",
         QByteArray("SQLite format 3\0", 16) + QByteArray(5000, '\x7f')},
        {"foreign database", foreignDb},
    };
    for (const auto& c : contents) {
        SCOPED_TRACE(c.what);
        CloseStore();
        {
            QFile f(QString::fromStdString(home_.RegistryFile()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        KeyHandle key = 0;
        EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\New", &key), BadStore);
        EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "", &key), BadStore);
        EXPECT_NE(LastStoreError().find(home_.RegistryFile()), std::string::npos)
            << LastStoreError();
        CloseStore();
        QFile f(QString::fromStdString(home_.RegistryFile()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.bytes) << "the store file was changed";
        EXPECT_FALSE(QFile::exists(QString::fromStdString(home_.RegistryFile() + "-wal")));
    }
}

TEST_F(RegistryServiceTest, NamesAndDataNeverBecomeSql) {
    const char* hostile = "x'); DROP TABLE keys; --";
    KeyHandle key = Create(HKEY_CURRENT_USER, hostile);
    ASSERT_EQ(SetText(key, hostile, hostile), Success);
    KeyHandle again = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, hostile, 0, KEY_READ, &again), Success);
    EXPECT_EQ(Stored(again, hostile), std::string(hostile) + '\0');
}
