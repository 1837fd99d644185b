// Registry text files: export byte for byte, import of good and bad files, and the round trip.
#include "registry/clsRegistryAccess.h"
#include "tests/registry/FreshStore.h"

#include <QFile>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives a marker instead of an empty string, so a comparison cannot
// mistake it for an empty file.
std::string ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return f.readAll().toStdString();
}

// Opened without text mode, so the line ends reach the disk exactly as given. The destructor of f
// closes the file, which puts the bytes in place before the caller imports them. A failed ASSERT
// leaves only this helper, and the calling test runs on.
void WriteFile(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Keeps the texts in the order the export reports them, so a test can check the order of the keys
// as well as their names.
class Recorder : public ExportDisplay {
public:
    void setText(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

} // namespace

class RegFileTest : public FreshStore {
protected:
    std::string File(const std::string& name) const { return home_.Path() + "/" + name; }

    // Builds one value of each type, plus the unnamed one, and a subkey without values, so an
    // export has to write a block that is nothing but its key line.
    void MakeExample() {
        const std::string p = "HKCU\\Software\\Example";
        // Count before Data: each type has its own pass, so the file order does not follow.
        reg_.WriteDWORD(p, "Count", 10);
        reg_.WriteString(p, "@", "Ready");
        reg_.WriteString(p, "Name", "Demo");
        reg_.WriteBinary(p, "Data", "1F AB 00");
        reg_.CreateKey(p + "\\Sub");
    }

    clsRegistryAccess reg_;
};

// The short root HKCU comes out in its long form, and the blocks are ordered by type: texts, then
// bytes, then numbers. Count therefore comes last although it was written first, with 10 padded to
// eight hex digits as 0000000A.
TEST_F(RegFileTest, ExportWritesTheExampleByteForByte) {
    MakeExample();
    Recorder display;
    ASSERT_EQ(reg_.ExportToReg("HKCU\\Software\\Example", File("a.reg"), true, &display), 1);
    EXPECT_EQ(ReadAll(File("a.reg")), "REGEDIT4\r\n"
                                      "\r\n"
                                      "[HKEY_CURRENT_USER\\Software\\Example]\r\n"
                                      "@=\"Ready\"\r\n"
                                      "\"Name\"=\"Demo\"\r\n"
                                      "\"Data\"=hex:1F,AB,00\r\n"
                                      "\"Count\"=dword:0000000A\r\n"
                                      "\r\n"
                                      "[HKEY_CURRENT_USER\\Software\\Example\\Sub]\r\n"
                                      "\r\n");
    EXPECT_EQ(display.lines,
              (std::vector<std::string>{"HKEY_CURRENT_USER\\Software\\Example",
                                        "HKEY_CURRENT_USER\\Software\\Example\\Sub"}));

    // The long root name finds the same key as the short one did. A second file name is used
    // because an export does not replace a file that exists.
    ASSERT_EQ(reg_.ExportToReg("HKEY_CURRENT_USER\\Software\\Example", File("b.reg"), false), 1);
    const std::string all = ReadAll(File("a.reg"));
    // Cutting just before the key line of Sub keeps the empty line that closes the first block, so
    // that line is expected without subkeys too.
    EXPECT_EQ(ReadAll(File("b.reg")),
              all.substr(0, all.find("[HKEY_CURRENT_USER\\Software\\Example\\Sub]")))
        << "without subkeys only the key's own block";
}

// Checks the ends of the number range, where -1 is written as its 32-bit pattern FFFFFFFF, and a
// text whose quotes and backslash go out as they are. The unnamed bytes appear under two lines,
// first as text and then as bytes, which the import further down relies on.
TEST_F(RegFileTest, ExportEdgeCases) {
    const std::string p = "HKLM\\Software\\X";
    reg_.WriteString(p, "@", "");
    reg_.WriteDWORD(p, "all", -1);
    reg_.WriteDWORD(p, "zero", 0);
    reg_.WriteString(p, "odd", "say \"hi\" \\ a=b");
    reg_.WriteBinary(p + "\\Bytes", "", "01 02");
    ASSERT_EQ(reg_.ExportToReg(p, File("x.reg")), 1);
    EXPECT_EQ(ReadAll(File("x.reg")), "REGEDIT4\r\n\r\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\X]\r\n"
                                      "@=\"\"\r\n"
                                      "\"odd\"=\"say \"hi\" \\ a=b\"\r\n"
                                      "\"all\"=dword:FFFFFFFF\r\n"
                                      "\"zero\"=dword:00000000\r\n"
                                      "\r\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\X\\Bytes]\r\n"
                                      "@=\"\x01\"\r\n"
                                      "\"\"=hex:01,02\r\n"
                                      "\r\n");

    // The unnamed value stays bytes after an import, since its byte line comes later.
    reg_.KillValue(p + "\\Bytes", "");
    // The value was removed just above, so the read that follows can only succeed through this
    // import.
    ASSERT_EQ(reg_.ImportFromReg(File("x.reg")), 1);
    EXPECT_EQ(reg_.ReadBinary(p + "\\Bytes", ""), "01 02");

    // A key that does not exist is no error for the export: it answers 1 and writes the header and
    // an empty block.
    ASSERT_EQ(reg_.ExportToReg("HKCU\\Software\\Missing", File("m.reg")), 1);
    EXPECT_EQ(ReadAll(File("m.reg")),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Missing]\r\n\r\n");

    // An existing target makes the export answer 0 and keeps its content, so each successful
    // export in these tests needs a file name of its own.
    WriteFile(File("exists.reg"), "precious\n");
    EXPECT_EQ(reg_.ExportToReg(p, File("exists.reg")), 0);
    EXPECT_EQ(ReadAll(File("exists.reg")), "precious\n");
    // The folders on the way to the target are not created, so the export fails here as well.
    EXPECT_EQ(reg_.ExportToReg(p, File("no/such/folder/x.reg")), 0);
}

// The check runs after the import and gets the same registry object, so it sees the store as the
// import left it. The flag comes last and has a default, so only the row for an absent file has to
// set it; an empty text alone means an empty file.
struct ImportCase {
    const char* what;
    std::string file; // "" with missing: the file does not exist
    std::int32_t result;
    std::function<void(clsRegistryAccess&)> check;
    bool missing = false;
};

// RegFileTest already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class ImportTest : public RegFileTest, public ::testing::WithParamInterface<ImportCase> {};

// Every case starts from the same key, which holds "keep"="yes" and a subkey Old.
TEST_P(ImportTest, AppliesWhatItShould) {
    const ImportCase& c = GetParam();
    reg_.WriteString("HKCU\\Software\\Imp", "keep", "yes");
    reg_.WriteString("HKCU\\Software\\Imp\\Old", "x", "1");
    // Switched off on purpose, so that the check after the import means something: every row
    // expects the flag to be on afterwards, including those where the import answers 0.
    reg_.setCreateKeyIfDoesntExists(false);
    if (!c.missing) {
        WriteFile(File("in.reg"), c.file);
    }
    EXPECT_EQ(reg_.ImportFromReg(File("in.reg")), c.result);
    EXPECT_TRUE(reg_.CreateKeyIfDoesntExists());
    c.check(reg_);
}

namespace {

const std::string K = "HKCU\\Software\\Imp";
// Ends inside the block of the key K, so a row can append value lines directly. It spells the root
// in its long form while K uses the short one, and both reach the same key.
const std::string Head = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Imp]\r\n";

// A count of exactly one value rules out anything added, the text rules out a change to "keep",
// and the subkey rules out a deletion. Rows that answer 1 use it too, since a file can be accepted
// and still apply nothing.
void Unchanged(clsRegistryAccess& r) {
    std::vector<std::string> names;
    std::vector<RegValueSlot> values;
    EXPECT_EQ(r.EnumValues(K, names, values), 1);
    EXPECT_EQ(r.ReadString(K, "keep"), "yes");
    EXPECT_TRUE(r.KeyExists(K + "\\Old"));
}

// The fixed seed gives the same bytes on each run, so a failing row can be repeated. Each
// character takes the low eight bits of one generator result, so null bytes, quotes and line ends
// can all turn up.
std::string RandomBytes(std::size_t n) {
    std::mt19937 gen(12345);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen());
    }
    return s;
}

} // namespace

// The result tells whether the file was read to its end, not whether it changed anything. A bad
// first line or a one-character key line gives 0, while an unknown root or an oversized number is
// passed over and still gives 1. The header is matched without regard to case, but a trailing
// blank is enough to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportTest,
    ::testing::Values(
        ImportCase{"missing file", "", 0, Unchanged, true},
        ImportCase{"empty file", "", 0, Unchanged},
        ImportCase{"LF line ends", "REGEDIT4\n\n[HKCU\\Software\\Imp]\n\"a\"=\"1\"\n", 0,
                   Unchanged},
        ImportCase{"trailing blank in header",
                   "REGEDIT4 \r\n\r\n[HKCU\\Software\\Imp]\r\n\"a\"=\"1\"\r\n", 0, Unchanged},
        ImportCase{
            "other format",
            "Windows Registry Editor Version 5.00\r\n\r\n[HKCU\\Software\\Imp]\r\n\"a\"=\"1\"\r\n",
            0, Unchanged},
        ImportCase{"header only", "REGEDIT4", 1, Unchanged},
        ImportCase{"binary garbage after header", "REGEDIT4\r\n" + RandomBytes(20000), 1,
                   Unchanged},
        ImportCase{"binary garbage", RandomBytes(20000), 0, Unchanged},
        ImportCase{"unknown root", "REGEDIT4\r\n[HKXX\\Software\\Imp]\r\n\"a\"=\"1\"\r\n", 1,
                   Unchanged},
        ImportCase{"lower-case header", "regedit4\r\n\r\n[HKCU\\Software\\Imp]\r\n\"a\"=\"1\"\r\n",
                   1, [](clsRegistryAccess& r) { EXPECT_EQ(r.ReadString(K, "a"), "1"); }},
        ImportCase{"one-character key line stops the import",
                   Head + "\"a\"=\"1\"\r\n[\r\n[HKCU\\Software\\Imp]\r\n\"b\"=\"2\"\r\n", 0,
                   [](clsRegistryAccess& r) {
                       EXPECT_EQ(r.ReadString(K, "a"), "1") << "changes before the fault stay";
                       // Reading stops at the line holding only "[", so the complete block after
                       // it is not applied.
                       EXPECT_FALSE(r.ValueExists(K, "b"));
                   }},
        ImportCase{"key deletion ignores its value lines",
                   "REGEDIT4\r\n[-HKCU\\Software\\Imp\\Old]\r\n\"y\"=\"2\"\r\n", 1,
                   [](clsRegistryAccess& r) {
                       EXPECT_FALSE(r.KeyExists(K + "\\Old"));
                       // The value line follows a deleted key and so belongs to no open block; it
                       // must not land in the parent key either.
                       EXPECT_FALSE(r.ValueExists(K, "y"));
                   }},
        ImportCase{
            "value deletion, typed tags, upper-case tags",
            Head + "\"keep\"=-\r\n\"b\"=HEX:0a,ff\r\n\"d\"=DWORD:7fffffff\r\n\"e\"=hex(2):41,00\r\n"
                   "\"f\"=dword:12zz\r\n\"g\"=dword:\r\n; \"c\"=\"comment\"\r\nno equals sign\r\n",
            1,
            [](clsRegistryAccess& r) {
                EXPECT_FALSE(r.ValueExists(K, "keep"));
                EXPECT_EQ(r.ReadBinary(K, "b"), "0A FF");
                EXPECT_EQ(r.ReadDWORD(K, "d"), 0x7fffffff);
                // Only the plain hex: and dword: tags are recognised, in either case. A tag such
                // as hex(2): leaves the whole right side as text.
                EXPECT_EQ(r.ReadString(K, "e"), "hex(2):41,00");
                // Digits are read up to the first character that is not hex, so 12zz gives 0x12,
                // and no digits at all give 0.
                EXPECT_EQ(r.ReadDWORD(K, "f"), 0x12);
                EXPECT_EQ(r.ReadDWORD(K, "g"), 0);
                // The comment line contains an equals sign, so a value could appear under either
                // of these names if the line were split like a value line.
                EXPECT_FALSE(r.ValueExists(K, " c"));
                EXPECT_FALSE(r.ValueExists(K, "; c"));
            }},
        ImportCase{
            "texts keep everything after the first =, quotes dropped",
            Head + "\"t\"=\"a=b=c\"\r\n\"q\"=\"say \"hi\"\"\r\n  \"spaced name\" = \" x \"  \r\n",
            1,
            [](clsRegistryAccess& r) {
                EXPECT_EQ(r.ReadString(K, "t"), "a=b=c");
                // All quotes go, the inner ones too, so "say "hi"" is stored as say hi.
                EXPECT_EQ(r.ReadString(K, "q"), "say hi");
                // The blank before the equals sign stays in the name. The two blanks before x, one
                // after the equals sign and one from inside the quotes, stay in the text, while
                // the blank after x is dropped.
                EXPECT_EQ(r.ReadString(K, "spaced name "), "  x");
            }},
        ImportCase{"@ rules", Head + "@=\"\"\r\n\"@\"=-\r\n", 1,
                   [](clsRegistryAccess& r) {
                       // The parser turns @="" into a set followed by a delete, so no unnamed
                       // value is left behind.
                       EXPECT_FALSE(r.ValueExists(K, ""));
                       EXPECT_FALSE(r.ValueExists(K, "@"));
                   }},
        ImportCase{"dword beyond 32 bits is refused",
                   Head + "\"big\"=dword:100000000\r\n\"ok\"=dword:000000000A\r\n", 1,
                   [](clsRegistryAccess& r) {
                       EXPECT_FALSE(r.ValueExists(K, "big"));
                       // The refused number does not stop the import: the next line is still
                       // applied, and its leading zeros do not count against the size.
                       EXPECT_EQ(r.ReadDWORD(K, "ok"), 10);
                   }},
        ImportCase{"continued byte line is not joined", Head + "\"b\"=hex:01,02\\\r\n  03\r\n", 1,
                   [](clsRegistryAccess& r) {
                       std::vector<std::string> names;
                       std::vector<RegValueSlot> values;
                       // The two values are "keep" and "b". The continuation line has no equals
                       // sign, so it is skipped and adds no third value.
                       EXPECT_EQ(r.EnumValues(K, names, values), 2);
                       EXPECT_TRUE(r.ValueExists(K, "b"));
                   }},
        ImportCase{"1 MB line", Head + "\"big\"=\"" + std::string(1 << 20, 'x') + "\"\r\n", 1,
                   [](clsRegistryAccess& r) {
                       // All 1048576 characters must come back, so neither the file reader nor the
                       // store may cut a long line.
                       EXPECT_EQ(r.ReadString(K, "big"), std::string(1 << 20, 'x'));
                   }},
        ImportCase{"missing keys are created on the way",
                   "REGEDIT4\r\n[HKCU\\Software\\Imp\\A\\B]\r\n\"v\"=dword:1\r\n["
                   "HKCU\\Software\\Imp\\Empty]\r\n",
                   1, [](clsRegistryAccess& r) {
                       // Writing v creates both A and B, although the test had switched key
                       // creation off before the import.
                       EXPECT_EQ(r.ReadDWORD(K + "\\A\\B", "v"), 1);
                       EXPECT_FALSE(r.KeyExists(K + "\\Empty"))
                           << "a block without values creates nothing";
                   }}));

// The 5000-character text and the 3000 bytes make very long lines. Since the import does not join
// continued byte lines, an export that wrapped them would lose data here and the two files would
// differ.
TEST_F(RegFileTest, ImportOfTheExampleAndRoundTrip) {
    MakeExample();
    reg_.WriteString("HKCU\\Software\\Example\\Sub\\Deeper", "long", std::string(5000, 'L'));
    reg_.WriteBinary("HKCU\\Software\\Example\\Sub\\Deeper", "many",
                     reg_.BinToStr(std::string(3000, '\xA5')));
    ASSERT_EQ(reg_.ExportToReg("HKCU\\Software\\Example", File("first.reg")), 1);

    // The deepest key goes first, so each key has no subkeys left when its turn comes. The empty
    // suffix is the example key itself.
    for (const char* key : {"\\Sub\\Deeper", "\\Sub", ""}) {
        reg_.KillKey(std::string("HKCU\\Software\\Example") + key);
    }
    // Proves the store is empty at this point; otherwise leftovers could pass for imported values.
    ASSERT_FALSE(reg_.KeyExists("HKCU\\Software\\Example"));
    ASSERT_EQ(reg_.ImportFromReg(File("first.reg")), 1);
    EXPECT_EQ(reg_.ReadString("HKCU\\Software\\Example", ""), "Ready");
    EXPECT_EQ(reg_.ReadDWORD("HKCU\\Software\\Example", "Count"), 10);

    // Sub held no value, so it only comes back because Deeper lies below it.
    ASSERT_EQ(reg_.ExportToReg("HKCU\\Software\\Example", File("second.reg")), 1);
    // Comparing the two exports byte for byte covers every value and key that is not read back one
    // by one above, the long ones included.
    EXPECT_EQ(ReadAll(File("second.reg")), ReadAll(File("first.reg")));
}
