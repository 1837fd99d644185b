// clsRegistryAccess over the real registry store in a private data folder.
#include "registry/clsRegistryAccess.h"
#include "tests/registry/FreshStore.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace platform::reg;

namespace {

// Asks the platform directly instead of going through reg_, so a path that clsRegistryAccess reads
// wrongly cannot confirm itself. An empty subKey opens the root, which the rows naming only a root
// rely on.
bool PlatformKeyExists(KeyHandle root, const std::string& subKey) {
    KeyHandle key = 0;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, &key) != Success) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// Stores exactly these bytes below HKEY_CURRENT_USER, so subKey carries no root name. No
// terminator is added; a caller that wants one must count it in, as std::string("lost\0", 5) does.
// A failed ASSERT leaves only this helper, and the calling test runs on.
void SetRaw(const std::string& subKey, const char* name, std::uint32_t type,
            const std::string& bytes) {
    KeyHandle key = 0;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, subKey.c_str(), &key), Success);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type,
                             reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             static_cast<std::uint32_t>(bytes.size())),
              Success);
    RegCloseKey(key);
}

} // namespace

class RegistryAccessTest : public FreshStore {
protected:
    clsRegistryAccess reg_;
};

// root and subKey say where the platform should find the key that CreateKey made for path. With
// root 0 the calls are expected to fail and subKey is not looked at.
struct PathCase {
    const char* path;
    KeyHandle root; // 0: no root recognised
    const char* subKey;
};

class ParsePathTest : public RegistryAccessTest, public ::testing::WithParamInterface<PathCase> {};

// The path syntax is seen through what the operations do with it: the key CreateKey makes is
// looked up directly below the root the path should name.
TEST_P(ParsePathTest, NamesRootAndSubkey) {
    const PathCase& c = GetParam();
    // The leftover entry shows that EnumKeys empties the list even when it returns -1; with an
    // empty list that check could not fail.
    std::vector<std::string> keys{"left over"};
    if (c.root == 0) {
        EXPECT_EQ(reg_.CreateKey(c.path), 0);
        EXPECT_FALSE(reg_.KeyExists(c.path));
        EXPECT_EQ(reg_.EnumKeys(c.path, keys), -1);
        EXPECT_TRUE(keys.empty());
        return;
    }
    EXPECT_NE(reg_.CreateKey(c.path), 0);
    EXPECT_TRUE(reg_.KeyExists(c.path));
    EXPECT_TRUE(PlatformKeyExists(c.root, c.subKey));
    std::string sub = c.subKey;
    if (!sub.empty() && sub.back() != '\\') {
        // The subkey keeps its letter case: the last level is listed as written.
        std::size_t slash = sub.rfind('\\');
        // For "Software\X" the last backslash is at 8, which gives the parent "Software" and the
        // leaf "X". Without a backslash, as in "Soft", the parent is empty, so the root is listed
        // and the whole subkey is the leaf.
        std::string parent = slash == std::string::npos ? "" : sub.substr(0, slash);
        std::string leaf = sub.substr(slash == std::string::npos ? 0 : slash + 1);
        KeyHandle key = 0;
        ASSERT_EQ(RegOpenKeyA(c.root, parent.c_str(), &key), Success);
        char name[256];
        // Goes in as the size of the buffer and comes back as the length of the name without its
        // terminator.
        std::uint32_t length = sizeof name;
        // Index 0 is enough because the key just created is the only one under this parent;
        // another key there could be listed first.
        ASSERT_EQ(RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
                  Success);
        EXPECT_EQ(std::string(name, length), leaf);
        RegCloseKey(key);
    }
}

// Root names match in any letter case. HKLMX\Soft still means HKEY_LOCAL_MACHINE, while HKL is too
// short to name a root and HKCUSoftware, with no backslash after the name, gives none either. A
// long root name is shortened even inside the subkey, so "HKCU\Software\HKEY_USERS data" creates
// "Software\HKUS data".
INSTANTIATE_TEST_SUITE_P(
    Paths, ParsePathTest,
    ::testing::Values(
        PathCase{"hkey_local_machine\\Software\\X", HKEY_LOCAL_MACHINE, "Software\\X"},
        PathCase{"HKEY_CURRENT_USER\\Software\\Y", HKEY_CURRENT_USER, "Software\\Y"},
        PathCase{"HKLM", HKEY_LOCAL_MACHINE, ""}, PathCase{"HKLM\\", HKEY_LOCAL_MACHINE, ""},
        PathCase{"hkcu", HKEY_CURRENT_USER, ""},
        PathCase{"hklm\\Software", HKEY_LOCAL_MACHINE, "Software"},
        PathCase{"HKLMX\\Soft", HKEY_LOCAL_MACHINE, "Soft"},
        PathCase{"HKCU\\Software\\HKEY_USERS data", HKEY_CURRENT_USER, "Software\\HKUS data"},
        PathCase{"HKCR\\a", HKEY_CLASSES_ROOT, "a"}, PathCase{"HKUS\\a", HKEY_USERS, "a"},
        PathCase{"HKPD\\a", HKEY_PERFORMANCE_DATA, "a"},
        PathCase{"HKEY_CURRENT_CONFIG\\a", HKEY_CURRENT_CONFIG, "a"},
        PathCase{"HKEY_DYN_DATA\\a", HKEY_DYN_DATA, "a"}, PathCase{"HKL\\Soft", 0, ""},
        PathCase{"\\Software", 0, ""}, PathCase{"HKCUSoftware", 0, ""}, PathCase{"", 0, ""}));

TEST_F(RegistryAccessTest, KeyOperations) {
    const std::string p = "HKCU\\Software\\Keys";
    // Creates the missing levels in one call, so p exists from here on and has the subkey that
    // later keeps KillKey from removing it.
    ASSERT_NE(reg_.CreateKey(p + "\\Child\\Grandchild"), 0);
    ASSERT_TRUE(reg_.WriteString(p, "v", "kept"));
    EXPECT_NE(reg_.CreateKey(p), 0) << "an existing key opens";
    EXPECT_EQ(reg_.ReadString(p, "v"), "kept");

    EXPECT_NE(reg_.KillKey(p), 0) << "the key could be opened, so the call reports success";
    EXPECT_TRUE(reg_.KeyExists(p)) << "a key with subkeys stays";
    EXPECT_TRUE(reg_.HaveSubkey(p));

    std::vector<std::string> keys{"stale"};
    // 0 means the key is there without subkeys, -1 further down that it is missing. HaveSubkey
    // returns false for both.
    EXPECT_EQ(reg_.EnumKeys(p + "\\Child\\Grandchild", keys), 0);
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(reg_.HaveSubkey(p + "\\Child\\Grandchild"));
    EXPECT_NE(reg_.KillKey(p + "\\Child\\Grandchild"), 0);
    EXPECT_FALSE(reg_.KeyExists(p + "\\Child\\Grandchild"));
    EXPECT_EQ(reg_.KillKey(p + "\\Child\\Grandchild"), 0);

    keys = {"stale"};
    EXPECT_EQ(reg_.EnumKeys(p + "\\Missing", keys), -1);
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(reg_.HaveSubkey(p + "\\Missing"));

    // Created as b, A, c, but listed in sorted order. EnumValues differs: it lists values in the
    // order they were written.
    for (const char* name : {"b", "A", "c"}) {
        reg_.CreateKey(p + "\\List\\" + name);
    }
    EXPECT_EQ(reg_.EnumKeys(p + "\\List", keys), 3);
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_TRUE(reg_.KeyExists("HKCU")) << "an empty subkey names the root itself";
}

struct TextCase {
    const char* what;
    std::string stored;
};

class TextValueTest : public RegistryAccessTest, public ::testing::WithParamInterface<TextCase> {};

// Texts read back exactly as stored: no trimming and no length limit.
TEST_P(TextValueTest, ReadsBackExactly) {
    const std::string p = "HKLM\\Software\\UlvoBootloader";
    ASSERT_NE(reg_.WriteString(p, "CommPort", GetParam().stored), 0);
    // The default differs from each stored text, so a failed read shows up as COM1. In the empty
    // row this proves that a stored empty text is not taken for a missing value.
    EXPECT_EQ(reg_.ReadString(p, "CommPort", "COM1"), GetParam().stored);
    EXPECT_EQ(reg_.ReadString(p, "commport"), GetParam().stored) << "names ignore letter case";
}

// 254 and 255 sit at the edge of a 255-byte buffer, and 70000 is more than a 16-bit length can
// hold (65535).
INSTANTIATE_TEST_SUITE_P(Texts, TextValueTest,
                         ::testing::Values(TextCase{"port", "COM3"}, TextCase{"empty", ""},
                                           TextCase{"blanks", "  both ends  "},
                                           TextCase{"254", std::string(254, 'x')},
                                           TextCase{"255", std::string(255, 'y')},
                                           TextCase{"long", std::string(70000, 'z')},
                                           TextCase{"8-bit", "\xE4\xF6\xFC=\"\\"}));

TEST_F(RegistryAccessTest, TextDefaultsAndTheUnnamedValue) {
    const std::string p = "HKCU\\Software\\Texts";
    EXPECT_EQ(reg_.ReadString(p, "CommPort", "COM1"), "COM1") << "missing key";
    reg_.CreateKey(p);
    EXPECT_EQ(reg_.ReadString(p, "CommPort", "COM1"), "COM1") << "missing value";
    // Without a default argument a missing value reads as one zero character, so a caller cannot
    // detect it with empty().
    EXPECT_EQ(reg_.ReadString(p, "CommPort"), std::string(1, '\0'));

    // WriteString turns the name @ into the unnamed value, which ReadString reaches with an empty
    // name.
    ASSERT_NE(reg_.WriteString(p, "@", "unnamed"), 0);
    EXPECT_EQ(reg_.ReadString(p, ""), "unnamed");
    // Has to come before the WriteDWORD below, which creates a value really named @; until then
    // the default is returned.
    EXPECT_EQ(reg_.ReadString(p, "@", "none"), "none") << "reading takes @ literally";
    ASSERT_NE(reg_.WriteDWORD(p, "@", 7), 0);
    EXPECT_EQ(reg_.ReadDWORD(p, "@"), 7);
    EXPECT_EQ(reg_.ReadString(p, ""), "unnamed") << "WriteDWORD takes @ literally";
}

TEST_F(RegistryAccessTest, WritesCreateKeysOnlyWhenAllowed) {
    const std::string p = "HKCU\\Software\\New\\Deep\\Key";
    EXPECT_TRUE(reg_.CreateKeyIfDoesntExists());
    reg_.setCreateKeyIfDoesntExists(false);
    EXPECT_EQ(reg_.WriteString(p, "a", "x"), 0);
    EXPECT_EQ(reg_.WriteDWORD(p, "b", 1), 0);
    EXPECT_EQ(reg_.WriteBinary(p, "c", "01"), 0);
    // Not even the first missing level may be left behind by the refused writes.
    EXPECT_FALSE(reg_.KeyExists("HKCU\\Software\\New"));

    reg_.setCreateKeyIfDoesntExists(true);
    EXPECT_NE(reg_.WriteDWORD(p, "b", 1), 0);
    EXPECT_EQ(reg_.ReadDWORD(p, "b"), 1);
    EXPECT_EQ(reg_.WriteString("HKL\\Software", "a", "x"), 0) << "unknown root";
}

// cleaned is what the argument holds after the call. The fields are std::string because the bytes
// may include zeros, where a C string would end.
struct HexCase {
    std::string hexIn;
    std::string bytes;
    std::string cleaned;
};

class HexTextTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexTextTest, StrToBin) {
    clsRegistryAccess reg;
    std::string text = GetParam().hexIn;
    EXPECT_EQ(reg.StrToBin(text), GetParam().bytes);
    EXPECT_EQ(text, GetParam().cleaned) << "blanks are removed from the argument";
}

// Pairs are formed after the blanks are gone. A pair is read up to its first character that is no
// hex digit: 1G gives 1, G1 gives 0. With odd counts, 3 digits make 1.5, so 2 bytes (61 and a lone
// 6); 5 make 2.5, so 2 bytes and the last digit is dropped; 1 makes 0.5, so none; 7 make 3.5, so
// 4.
INSTANTIATE_TEST_SUITE_P(
    Hex, HexTextTest,
    ::testing::Values(HexCase{"61 62 63", "abc", "616263"}, HexCase{"616263", "abc", "616263"},
                      HexCase{"6 16 26 3", "abc", "616263"},
                      HexCase{"0A 00 FF", std::string("\x0A\x00\xFF", 3), "0A00FF"},
                      HexCase{"ff 0a", "\xFF\x0A", "ff0a"}, HexCase{"1G", "\x01", "1G"},
                      HexCase{"G1", std::string(1, '\0'), "G1"}, HexCase{"   ", "", ""},
                      // Odd digit counts: half the length rounded to the even neighbour.
                      HexCase{"616", "a\x06", "616"}, HexCase{"61626", "ab", "61626"},
                      HexCase{"6", "", "6"}, HexCase{"6162636", "abc\x06", "6162636"}));

TEST(HexText, BinToStrAndValidity) {
    clsRegistryAccess reg;
    EXPECT_EQ(reg.BinToStr("abc"), " 61 62 63");
    EXPECT_EQ(reg.BinToStr(std::string("\x0A\x00\xFF", 3)), " 0A 00 FF");
    EXPECT_EQ(reg.BinToStr(""), "");
    std::string big(40000, '\x5A'); // beyond any 16-bit counter
    std::string hex = reg.BinToStr(big);
    // Three characters per byte: a blank and two digits. The size has to be checked before
    // StrToBin, which strips the blanks and leaves 80000 characters.
    EXPECT_EQ(hex.size(), 120000u);
    EXPECT_EQ(reg.StrToBin(hex), big);
    // An odd number of digits is valid: a single 6 passes although StrToBin makes no byte of it.
    for (const char* valid : {"61 62 63", "616263", "6 16 26 3", "6", "abCDef"}) {
        EXPECT_TRUE(reg.isBinValid(valid)) << valid;
    }
    // At least one digit is needed, so a blank text fails here although WriteBinary accepts one.
    // 0x61 fails because of its x.
    for (const char* invalid : {"", "   ", "61 6G", "0x61"}) {
        EXPECT_FALSE(reg.isBinValid(invalid)) << invalid;
    }
}

TEST_F(RegistryAccessTest, ByteAndNumberValues) {
    const std::string p = "HKCU\\Software\\Values";
    ASSERT_NE(reg_.WriteBinary(p, "abc", "61 62 63"), 0);
    EXPECT_EQ(reg_.ReadBinary(p, "abc"), "61 62 63");
    // Blanks alone store a value of zero bytes. It exists, so ReadBinary gives an empty text and
    // not the default.
    ASSERT_NE(reg_.WriteBinary(p, "none", "  "), 0);
    EXPECT_TRUE(reg_.ValueExists(p, "none"));
    EXPECT_EQ(reg_.ReadBinary(p, "none", "default"), "");
    EXPECT_EQ(reg_.ReadBinary(p, "missing", "default"), "default");
    reg_.WriteString(p, "text", "AB");
    // ReadBinary also takes a text value and shows its stored bytes, including the terminator.
    EXPECT_EQ(reg_.ReadBinary(p, "text"), "41 42 00");

    // The low byte comes first: 0x34 + 0x12 * 256 = 52 + 4608 = 4660. A value shorter than four
    // bytes reads as if filled up with zeros.
    SetRaw("Software\\Values", "two", REG_BINARY, "\x34\x12");
    // Eight bytes do not fit a 32-bit number, so ReadDWORD falls back to the caller's default, 99.
    SetRaw("Software\\Values", "eight", REG_BINARY, "12345678");
    EXPECT_EQ(reg_.ReadDWORD(p, "two"), 4660);
    EXPECT_EQ(reg_.ReadDWORD(p, "eight", 99), 99);
    EXPECT_EQ(reg_.ReadDWORD(p, "missing"), -1);
    ASSERT_NE(reg_.WriteDWORD(p, "min", INT32_MIN), 0);
    EXPECT_EQ(reg_.ReadDWORD(p, "min"), INT32_MIN);

    reg_.WriteString(p, "@", "unnamed");
    ASSERT_TRUE(reg_.ValueExists(p, ""));
    EXPECT_NE(reg_.KillValue(p, ""), 0);
    EXPECT_FALSE(reg_.ValueExists(p, ""));
    EXPECT_NE(reg_.KillValue(p, "never there"), 0) << "success once the key opens";
    EXPECT_EQ(reg_.KillValue(p + "\\Missing", "x"), 0);
    EXPECT_FALSE(reg_.ValueExists(p + "\\Missing", "x"));
}

TEST_F(RegistryAccessTest, EnumValues) {
    const std::string p = "HKCU\\Software\\Enum";
    const std::string longText(300, 't');
    const std::string longBytes(300, '\x01');
    reg_.WriteString(p, "s", "text");
    reg_.WriteDWORD(p, "d", -2);
    reg_.WriteBinary(p, "b", "00 FF");
    // The length 4 keeps the terminator in the stored data. A value of this type is listed by
    // name, but its slot stays empty.
    SetRaw("Software\\Enum", "expand", REG_EXPAND_SZ, std::string("%X%\0", 4));
    reg_.WriteString(p, "long", longText);
    // 300 bytes become 900 characters because BinToStr starts with a blank. EnumValues gives 899
    // without it, hence the substr(1) below.
    reg_.WriteBinary(p, "longbytes", reg_.BinToStr(longBytes));
    reg_.WriteDWORD(p, "d2", 5);

    std::vector<std::string> names;
    std::vector<RegValueSlot> values;
    ASSERT_EQ(reg_.EnumValues(p, names, values), 7);
    EXPECT_EQ(names,
              (std::vector<std::string>{"s", "d", "b", "expand", "long", "longbytes", "d2"}));
    EXPECT_EQ(values[0], RegValueSlot(std::string("text")));
    EXPECT_EQ(values[1], RegValueSlot(std::int32_t{-2}));
    EXPECT_EQ(values[2], RegValueSlot(std::string("00 FF")));
    EXPECT_EQ(values[3], RegValueSlot());
    EXPECT_EQ(values[4], RegValueSlot(longText)) << "no 255-byte limit";
    EXPECT_EQ(values[5], RegValueSlot(reg_.BinToStr(longBytes).substr(1)));

    // The types run in step with names and values and belong to the latest EnumValues call, so
    // they must be read before the next one.
    EXPECT_EQ(reg_.EnumeratedTypes(),
              (std::vector<std::uint32_t>{REG_SZ, REG_DWORD, REG_BINARY, REG_EXPAND_SZ, REG_SZ,
                                          REG_BINARY, REG_DWORD}));

    std::int32_t onlyDword = REG_DWORD;
    // The lists are replaced, not appended to: 7 entries become the 2 of the asked type.
    ASSERT_EQ(reg_.EnumValues(p, names, values, onlyDword), 2);
    EXPECT_EQ(reg_.EnumeratedTypes(), (std::vector<std::uint32_t>{REG_DWORD, REG_DWORD}));
    EXPECT_EQ(names, (std::vector<std::string>{"d", "d2"}));
    EXPECT_EQ(values, (std::vector<RegValueSlot>{std::int32_t{-2}, std::int32_t{5}}));

    reg_.CreateKey(p + "\\Empty");
    EXPECT_EQ(reg_.EnumValues(p + "\\Empty", names, values), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(values.empty());

    names = {"kept"};
    values = {RegValueSlot(std::int32_t{1})};
    // EnumKeys empties its list for a missing key, but EnumValues does not, so a caller must look
    // at the -1 before using the lists.
    EXPECT_EQ(reg_.EnumValues(p + "\\Missing", names, values), -1);
    EXPECT_EQ(names, std::vector<std::string>{"kept"}) << "a missing key leaves the lists alone";
    EXPECT_EQ(values.size(), 1u);
}

// Texts and numbers are read under the listed name, which drops blanks around the stored one:
// " pad " then shows what "pad" holds, whatever its type.
TEST_F(RegistryAccessTest, EnumValuesReadsUnderTheTrimmedName) {
    const std::string p = "HKCU\\Software\\Trim";
    SetRaw("Software\\Trim", " pad ", REG_SZ, std::string("padded\0", 7));
    SetRaw("Software\\Trim", "pad", REG_DWORD, std::string("\x41\x42\x00\x00", 4));
    SetRaw("Software\\Trim", " num", REG_DWORD, std::string("\x07\x00\x00\x00", 4));
    SetRaw("Software\\Trim", " alone ", REG_SZ, std::string("lost\0", 5));
    std::vector<std::string> names;
    std::vector<RegValueSlot> values;
    ASSERT_EQ(reg_.EnumValues(p, names, values), 4);
    EXPECT_EQ(names, (std::vector<std::string>{"pad", "pad", "num", "alone"}));
    // Slot 0 has the type of " pad " but the data of "pad": 41 42 00 00 loses one terminator,
    // which leaves A, B and one zero character.
    EXPECT_EQ(values[0], RegValueSlot(std::string("AB\0", 3))) << "the number's bytes as text";
    EXPECT_EQ(values[1], RegValueSlot(std::int32_t{0x4241}));
    // A failed lookup gives 0 here, not the -1 that ReadDWORD returns by default.
    EXPECT_EQ(values[2], RegValueSlot(std::int32_t{0})) << "no value is named \"num\"";
    EXPECT_EQ(values[3], RegValueSlot(std::string())) << "no value is named \"alone\"";
}

// call must make the operation under test its last registry call, because LastResult is read right
// after it returns. file is a path that the import rows write to.
struct LastResultCase {
    const char* name;
    std::function<void(clsRegistryAccess&, const std::string& file)> call;
    std::int32_t expected;
};

// gtest finds this through the namespace of LastResultCase, so both must stay in the same one. A
// failing row then prints its name instead of raw bytes.
void PrintTo(const LastResultCase& c, std::ostream* os) {
    *os << c.name;
}

class LastResultTest : public RegistryAccessTest,
                       public ::testing::WithParamInterface<LastResultCase> {};

// The described results stay 0/false/-1; LastResult says what the registry answered. Every row
// starts from HKCU\Software\R holding the text v and the subkey Sub.
TEST_P(LastResultTest, SaysWhatTheRegistryAnswered) {
    ASSERT_NE(reg_.WriteString("HKCU\\Software\\R", "v", "x"), 0);
    ASSERT_NE(reg_.CreateKey("HKCU\\Software\\R\\Sub"), 0);
    GetParam().call(reg_, home_.Path() + "/in.reg");
    EXPECT_EQ(reg_.LastResult(), GetParam().expected);
}

const std::string R = "HKCU\\Software\\R";

void WriteText(const std::string& file, const std::string& text) {
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    // Closing flushes the text; an import started earlier could read an incomplete file.
    std::fclose(f);
}

// Imports `text` through `file`; the import as a whole is accepted.
void ImportAccepted(clsRegistryAccess& r, const std::string& file, const std::string& text) {
    WriteText(file, text);
    EXPECT_EQ(r.ImportFromReg(file), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LastResultTest,
    ::testing::Values(
        LastResultCase{"KillKeyDone",
                       [](clsRegistryAccess& r, const std::string&) { r.KillKey(R + "\\Sub"); },
                       Success},
        LastResultCase{"KillKeyWithSubkeys",
                       [](clsRegistryAccess& r, const std::string&) {
                           EXPECT_NE(r.KillKey(R), 0) << "the key opened, so the result is set";
                       },
                       AccessDenied},
        LastResultCase{"KillKeyMissing",
                       [](clsRegistryAccess& r, const std::string&) { r.KillKey(R + "\\No"); },
                       FileNotFound},
        LastResultCase{
            "KillValueMissing",
            [](clsRegistryAccess& r, const std::string&) { EXPECT_NE(r.KillValue(R, "none"), 0); },
            FileNotFound},
        LastResultCase{"KillValueInReadOnlyStore",
                       [](clsRegistryAccess& r, const std::string&) {
                           // The store becomes read-only here, after the test body has written v,
                           // so KillValue meets an existing value that it may not remove.
                           ReopenStoreReadOnly();
                           r.KillValue(R, "v");
                       },
                       AccessDenied},
        LastResultCase{"WriteBelowUnknownRoot",
                       [](clsRegistryAccess& r, const std::string&) {
                           EXPECT_EQ(r.WriteString("HKXX\\A", "v", "x"), 0);
                       },
                       InvalidHandle},
        LastResultCase{"ReadMissingValue",
                       [](clsRegistryAccess& r, const std::string&) { r.ReadString(R, "none"); },
                       FileNotFound},
        LastResultCase{"ImportDeletingWhatIsGone",
                       [](clsRegistryAccess& r, const std::string& file) {
                           // In an import, deleting what is already gone counts as done, whereas a
                           // direct KillValue of the same name leaves FileNotFound.
                           ImportAccepted(r, file,
                                          "REGEDIT4\r\n[-HKCU\\Software\\Gone]\r\n"
                                          "[HKCU\\Software\\R]\r\n\"none\"=-\r\n");
                       },
                       Success},
        LastResultCase{"ImportRefusedNumber",
                       [](clsRegistryAccess& r, const std::string& file) {
                           // The digits are hexadecimal: 100000000 is 2 to the power of 32, one
                           // more than 32 bits hold. The import still returns 1, and the valid
                           // line after it does not reset the result.
                           ImportAccepted(r, file,
                                          "REGEDIT4\r\n[HKCU\\Software\\R]\r\n"
                                          "\"big\"=dword:100000000\r\n\"ok\"=\"1\"\r\n");
                       },
                       InvalidParameter}),
    [](const ::testing::TestParamInfo<LastResultCase>& info) {
        return std::string(info.param.name);
    });
