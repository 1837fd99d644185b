// ulvo-reg run as a real process against a private settings store.
#include "platform/registry/RegistryService.h"
#include "registry/clsRegistryAccess.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDataHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the ulvo-reg executable as a child process and checks its exit code, both output streams
// and the settings it leaves behind. The fixture seeds a fresh store with one key of three values
// and an empty subkey. A table of cases then feeds one parameterized test, which runs a case's
// command lines in order on that same store. The test process also reads the store itself through
// clsRegistryAccess, so a failing command can be shown to have changed nothing. A last test checks
// that the tool and the class see each other's writes.
const char* const Key = R"(HKCU\Software\T)";
// Compared as the whole output, so a successful add, delete, export or import must print this line
// and nothing more.
const char* const Done = "The operation completed successfully.\n";
// The query output for the key that SetUp seeds, so the two must change together. Values stand in
// the order they were added, and data is shown in the tool's own form: the seed "10" comes back as
// 0xa and "1F AB 00" as 1FAB00.
const char* const Listing = "HKEY_CURRENT_USER\\Software\\T\n"
                            "    Name    REG_SZ    Demo\n"
                            "    Count    REG_DWORD    0xa\n"
                            "    Data    REG_BINARY    1FAB00\n"
                            "\n"
                            "HKEY_CURRENT_USER\\Software\\T\\Sub\n";

// Exit keeps -1 for a run that did not end normally. No case expects a negative code, so a crash
// cannot pass for an expected failure.
struct Result {
    int exit = -1;
    std::string out;
    std::string err;
};

// One run of the tool. The table fills the fields by position, so their order here is part of the
// table's format.
struct Step {
    std::vector<std::string> args;
    // Also selects the checks on the run: 0 demands an empty error stream, while other codes
    // demand one error line and an unchanged store.
    int exit;
    // Whole standard output when given; with `partial`, a part of it.
    std::optional<std::string> out = std::nullopt;
    // Part of the one error line.
    std::string err = {};
    // Has no effect when `out` is not given, as the output is then not checked at all.
    bool partial = false;
};

// The steps share one store and one folder, so each sees what the earlier ones did. The name
// becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Case {
    const char* name;
    std::vector<Step> steps;
    // Files placed in the case's folder ({dir} in arguments) before the first step; they must
    // hold the same bytes after the last.
    std::vector<std::pair<std::string, std::string>> files = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Replaces every marker: with dir "/tmp/a", "{dir}/t.reg" becomes "/tmp/a/t.reg". The search
// restarts at the front after each replacement, so dir must not contain the marker itself.
std::string Substitute(std::string text, const std::string& dir) {
    const std::string marker = "{dir}";
    for (std::size_t at; (at = text.find(marker)) != std::string::npos;) {
        text.replace(at, marker.size(), dir);
    }
    return text;
}

// Everything in the store, read through the class: keys, value names, raw bytes and slot kinds.
void Dump(clsRegistryAccess& reg, const std::string& path, std::string& into) {
    // Written even for a key without values, so that adding or deleting an empty key such as Sub
    // still changes the snapshot.
    into += "[" + path + "]\n";
    std::vector<std::string> names;
    std::vector<RegValueSlot> values;
    reg.EnumValues(path, names, values);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The slot's index stands beside the bytes, so a value that changes its kind but keeps its
        // bytes still makes a difference.
        into += names[i] + "=" + std::to_string(values[i].index()) + ":" +
                reg.ReadBinary(path, names[i], "?") + "\n";
    }
    std::vector<std::string> keys;
    reg.EnumKeys(path, keys);
    for (const std::string& key : keys) {
        // Goes depth first: from "HKCU" and "Software" the next path is "HKCU\Software", and its
        // whole subtree is written before the next sibling.
        Dump(reg, path + "\\" + key, into);
    }
}

// Turns the store into one text, so two states can be compared with a plain string comparison. Run
// waits for the tool to end, so the snapshots around a step show the state before and after it.
std::string StoreSnapshot() {
    clsRegistryAccess reg;
    std::string all;
    // Covers the other roots as well as the one a command names, so a stray write elsewhere is
    // noticed too.
    for (const char* root : {"HKCR", "HKCU", "HKLM", "HKUS", "HKPD", "HKCC", "HKDD"}) {
        Dump(reg, root, all);
    }
    return all;
}

// GoogleTest builds a new fixture object for every test, so each test has its own data folder and
// no test depends on what another stored.
class UlvoRegTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Closed before seeding and again in TearDown, so that this process does not carry an open
        // store from one test into the next.
        platform::reg::CloseStore();
        ASSERT_TRUE(QFile::exists(Binary())) << "build the ulvo-reg target first";
        // Seeding goes through the tool itself, so a broken add stops each test here, before its
        // body runs. The order of the values is the order Listing expects.
        for (const std::vector<std::string>& seed : std::vector<std::vector<std::string>>{
                 {"add", Key, "-v", "Name", "-d", "Demo"},
                 {"add", Key, "-v", "Count", "-t", "REG_DWORD", "-d", "10"},
                 {"add", Key, "-v", "Data", "-t", "REG_BINARY", "-d", "1F AB 00"},
                 {"add", std::string(Key) + "\\Sub"}}) {
            ASSERT_EQ(Run(seed).exit, 0);
        }
    }
    void TearDown() override { platform::reg::CloseStore(); }

    // The tool is expected in the same folder as the test program.
    static QString Binary() { return QCoreApplication::applicationDirPath() + "/ulvo-reg"; }

    // Arguments go to the tool as a list, without a shell, so blanks and empty strings such as "
    // COM 7 " and "" arrive as they are.
    Result Run(const std::vector<std::string>& args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Replaces the inherited value for the child only, which points the tool at this test's
        // folder instead of the user's own settings.
        env.insert("XDG_DATA_HOME", QString::fromStdString(home_.Path()));
        process.setProcessEnvironment(env);
        QStringList list;
        for (const std::string& arg : args) {
            list << QString::fromLocal8Bit(arg.c_str());
        }
        process.start(Binary(), list);
        // A safety net against a hung tool, not a time limit on it.
        EXPECT_TRUE(process.waitForFinished(HangCeilingMs)) << "ulvo-reg did not end";
        Result result;
        // The exit code means something only after a normal exit, so a crash is reported as -1.
        result.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        return result;
    }

    // Built before SetUp and destroyed after TearDown, so the folder outlives the use of the store
    // in it.
    TempDataHome home_;
};

// Kept apart from UlvoRegTest because GoogleTest does not accept a TEST_F on a fixture that takes
// parameters.
class UlvoRegCases : public UlvoRegTest, public ::testing::WithParamInterface<Case> {};

TEST_P(UlvoRegCases, Run) {
    const Case& c = GetParam();
    // Separate from the data folder, and removed with everything the tool exported into it when
    // the test ends.
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const std::string dir = files.path().toStdString();
    for (const auto& [name, bytes] : c.files) {
        QFile file(QString::fromStdString(dir + "/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The size is passed explicitly because some contents hold NUL bytes: bin.reg must arrive
        // with all ten. The file is closed at the end of each pass, before the tool reads it.
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    for (const Step& step : c.steps) {
        std::vector<std::string> args;
        std::string shown = "ulvo-reg";
        for (const std::string& arg : step.args) {
            args.push_back(Substitute(arg, dir));
            // The quotes make blank and empty arguments visible in a failure message.
            shown += " '" + args.back() + "'";
        }
        SCOPED_TRACE(shown);
        // Taken for each step and not once for the case, since earlier steps may rightly change
        // the store. In DeleteKeyThenItsParent the failing query is compared with the store after
        // both deletes.
        const std::string before = StoreSnapshot();
        const Result result = Run(args);
        EXPECT_EQ(result.exit, step.exit) << result.err;
        // Leaving `out` unset skips this check, while an empty string demands that nothing was
        // printed.
        if (step.out) {
            const std::string expected = Substitute(*step.out, dir);
            if (step.partial) {
                EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
            } else {
                EXPECT_EQ(result.out, expected);
            }
        }
        if (step.exit == 0) {
            EXPECT_EQ(result.err, "");
        } else {
            // One plain line that names the tool and says what failed; the store as it was.
            EXPECT_EQ(result.err.rfind("ulvo-reg: ", 0), 0u) << result.err;
            // The first line end must also be the last character: "ulvo-reg: x\n" has 12
            // characters and its line end at index 11. Empty output is caught by the check above,
            // because here both sides would be npos.
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
            EXPECT_NE(result.err.find(Substitute(step.err, dir)), std::string::npos) << result.err;
            EXPECT_EQ(StoreSnapshot(), before);
        }
    }

    for (const auto& [name, bytes] : c.files) {
        QFile file(QString::fromStdString(dir + "/" + name));
        if (file.open(QIODevice::ReadOnly)) {
            // Shows, for one, that the refused export over old.reg left "keep me" in place.
            EXPECT_EQ(file.readAll().toStdString(), bytes) << name << " was changed";
        }
    }
}

const std::string Header = "REGEDIT4\r\n\r\n";

const Case Cases[] = {
    // Reading.
    {"QueryListsValuesInOrderThenSubkeys", {{{"query", Key}, 0, Listing}}},
    {"QueryOneValueLongRootAnyCase",
     {{{"query", R"(hkey_current_user\Software\T\)", "-v", "count"},
       0,
       "HKEY_CURRENT_USER\\Software\\T\n    Count    REG_DWORD    0xa\n"}}},
    {"Help", {{{"--help"}, 0, "SYNOPSIS", "", true}, {{"add", "-h"}, 0, "EXIT STATUS", "", true}}},

    // Adding.
    {"AddTextKeepsBlanks",
     {{{"add", Key, "-v", "Port", "-d", " COM 7 "}, 0, Done},
      {{"query", Key, "-v", "Port"}, 0, "    Port    REG_SZ     COM 7 \n", "", true}}},
    {"AddDataThatLooksLikeAnOption",
     {{{"add", Key, "-v", "Flag", "-d", "-h"}, 0, Done},
      {{"query", Key, "-v", "flag"}, 0, "    Flag    REG_SZ    -h\n", "", true}}},
    {"AddDefaultWithVe",
     {{{"add", Key, "-ve", "-d", "Ready"}, 0, Done},
      {{"query", Key, "-v", ""}, 0, "    (Default)    REG_SZ    Ready\n", "", true}}},
    {"AddAtNamesTheDefault",
     {{{"add", Key, "-v", "@", "-t", "REG_DWORD", "-d", "7"}, 0, Done},
      {{"query", Key, "-ve"}, 0, "    (Default)    REG_DWORD    0x7\n", "", true},
      {{"delete", Key, "-v", "@"}, 0, Done},
      {{"query", Key}, 0, Listing}}},
    {"AddDwordSmallest",
     {{{"add", Key, "-v", "N", "-t", "REG_DWORD", "-d", "-2147483648"}, 0, Done},
      {{"query", Key, "-v", "N"}, 0, "REG_DWORD    0x80000000\n", "", true}}},
    {"AddDwordLargestDecimal",
     {{{"add", Key, "-v", "N", "-t", "reg_dword", "-d", "4294967295"}, 0, Done},
      {{"query", Key, "-v", "N"}, 0, "REG_DWORD    0xffffffff\n", "", true}}},
    {"AddDwordHex",
     {{{"add", Key, "-v", "N", "-t", "REG_DWORD", "-d", "0x0000001F"}, 0, Done},
      {{"query", Key, "-v", "N"}, 0, "REG_DWORD    0x1f\n", "", true}}},
    {"AddBinaryReplacesValue",
     {{{"add", Key, "-v", "Data", "-t", "REG_BINARY", "-d", "0a00ff"}, 0, Done},
      {{"query", Key, "-v", "Data"}, 0, "    Data    REG_BINARY    0A00FF\n", "", true}}},
    {"AddKeyWithMissingParents",
     {{{"add", R"(HKCU\Software\New\Deep)"}, 0, Done},
      {{"query", R"(HKCU\Software\New)"},
       0,
       "HKEY_CURRENT_USER\\Software\\New\n\nHKEY_CURRENT_USER\\Software\\New\\Deep\n"}}},

    // Deleting.
    {"DeleteValue",
     {{{"delete", Key, "-v", "NAME"}, 0, Done},
      {{"query", Key, "-v", "Name"}, 1, std::nullopt, "not found"}}},
    {"DeleteKeyThenItsParent",
     {{{"delete", std::string(Key) + "\\Sub"}, 0, Done},
      {{"delete", Key}, 0, Done},
      {{"query", Key}, 1, std::nullopt, "not found"}}},

    // Export and import.
    {"ExportImportRoundTrip",
     {{{"export", Key, "{dir}/t.reg"}, 0, Done},
      {{"delete", std::string(Key) + "\\Sub"}, 0, Done},
      {{"delete", Key}, 0, Done},
      // Sub holds no value, so the file brings it back only because it is listed as a key.
      {{"add", std::string(Key) + "\\Sub"}, 0, Done},
      {{"import", "{dir}/t.reg"}, 0, Done},
      // A registry file lists byte values before 32-bit ones, so they come back in that order.
      {{"query", Key},
       0,
       "HKEY_CURRENT_USER\\Software\\T\n"
       "    Name    REG_SZ    Demo\n"
       "    Data    REG_BINARY    1FAB00\n"
       "    Count    REG_DWORD    0xa\n"
       "\n"
       "HKEY_CURRENT_USER\\Software\\T\\Sub\n"}}},
    {"ExportWithoutSubkeys",
     {{{"export", Key, "{dir}/t.reg", "--no-subkeys"}, 0, Done},
      {{"delete", std::string(Key) + "\\Sub"}, 0, Done},
      {{"import", "{dir}/t.reg"}, 0, Done},
      {{"query", Key},
       0,
       "HKEY_CURRENT_USER\\Software\\T\n"
       "    Name    REG_SZ    Demo\n"
       "    Count    REG_DWORD    0xa\n"
       "    Data    REG_BINARY    1FAB00\n"}}},
    {"ImportLowerCaseHeaderSetsAndDeletes",
     {{{"import", "{dir}/in.reg"}, 0, Done},
      {{"query", Key},
       0,
       "HKEY_CURRENT_USER\\Software\\T\n"
       "    Count    REG_DWORD    0xa\n"
       "    Data    REG_BINARY    1FAB00\n"
       "    Port    REG_SZ    COM2\n"
       "\n"
       "HKEY_CURRENT_USER\\Software\\T\\Sub\n"}},
     {{"in.reg", "regedit4\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n\"Name\"=-\r\n"
                 "\"Port\"=\"COM2\"\r\n\r\n"}}},

    // Usage errors (exit 2).
    {"NoVerb", {{{}, 2, "", "no verb"}}},
    {"UnknownVerb", {{{"remove", Key}, 2, "", "unknown verb \"remove\""}}},
    {"UnknownOption", {{{"query", Key, "-x"}, 2, "", "unknown option \"-x\""}}},
    {"QueryWithoutKey", {{{"query"}, 2, "", "needs a KEY"}}},
    {"UnknownRoot", {{{"query", R"(HKXX\Software)"}, 2, "", "unknown root \"HKXX\""}}},
    {"UnknownRootNamesValidOnes",
     {{{"add", R"(HKLMX\Software)", "-v", "a", "-d", "b"}, 2, "", "use HKLM, HKCU"}}},
    {"EmptyKeyName", {{{"add", R"(HKCU\Software\\T)", "-v", "a", "-d", "b"}, 2, "", "empty name"}}},
    {"DataWithoutValueName", {{{"add", Key, "-d", "x"}, 2, "", "need -v NAME"}}},
    {"UnknownType",
     {{{"add", Key, "-v", "a", "-t", "REG_MULTI_SZ", "-d", "x"}, 2, "", "unknown type"}}},
    {"DwordWithoutData", {{{"add", Key, "-v", "a", "-t", "REG_DWORD"}, 2, "", "needs -d"}}},
    {"DwordNotANumber",
     {{{"add", Key, "-v", "Count", "-t", "REG_DWORD", "-d", "12x"}, 2, "", "is not a number"}}},
    {"DwordAboveRange",
     {{{"add", Key, "-v", "Count", "-t", "REG_DWORD", "-d", "4294967296"}, 2, "", "32 bits"}}},
    {"DwordBelowRange",
     {{{"add", Key, "-v", "Count", "-t", "REG_DWORD", "-d", "-2147483649"}, 2, "", "32 bits"}}},
    {"DwordHexAboveRange",
     {{{"add", Key, "-v", "Count", "-t", "REG_DWORD", "-d", "0x100000000"}, 2, "", "32 bits"}}},
    {"BinaryNotHex",
     {{{"add", Key, "-v", "Data", "-t", "REG_BINARY", "-d", "1G"}, 2, "", "is not hex"}}},
    {"BinaryOddDigits",
     {{{"add", Key, "-v", "Data", "-t", "REG_BINARY", "-d", "1F A"}, 2, "", "odd number"}}},
    {"BinaryEmpty",
     {{{"add", Key, "-v", "Data", "-t", "REG_BINARY", "-d", ""}, 2, "", "is not hex"}}},

    // Failed operations (exit 1).
    {"QueryMissingKey", {{{"query", R"(HKCU\Software\None)"}, 1, "", "not found"}}},
    {"QueryMissingValue", {{{"query", Key, "-v", "None"}, 1, "", "value None not found"}}},
    {"DeleteMissingKey",
     {{{"delete", R"(HKCU\Software\None)"}, 1, "", "not found; nothing deleted"}}},
    {"DeleteMissingValue",
     {{{"delete", Key, "-v", "None"},
       1,
       "",
       R"(value None not found under "HKCU\Software\T"; nothing deleted)"}}},
    {"DeleteKeyWithSubkeys", {{{"delete", Key}, 1, "", "delete its subkeys first"}}},
    {"DeleteRoot", {{{"delete", "HKEY_CURRENT_USER"}, 1, "", "root key"}}},
    {"ExportOverExistingFile",
     {{{"export", Key, "{dir}/old.reg"}, 1, "", "{dir}/old.reg already exists"}},
     {{"old.reg", "keep me"}}},
    {"ExportMissingKeyWritesNothing",
     {{{"export", R"(HKCU\Software\None)", "{dir}/t.reg"}, 1, "", "not found"},
      {{"import", "{dir}/t.reg"}, 1, "", "{dir}/t.reg not found"}}},
    {"ExportIntoMissingFolder",
     {{{"export", Key, "{dir}/none/t.reg"}, 1, "", "check that its folder exists"}}},
    {"ImportMissingFile", {{{"import", "{dir}/none.reg"}, 1, "", "not found"}}},
    {"ImportFolder", {{{"import", "{dir}"}, 1, "", "not a regular file"}}},
    {"ImportLfLineEnds",
     {{{"import", "{dir}/lf.reg"}, 1, "", "CR LF"}},
     {{"lf.reg", "REGEDIT4\n\n[HKCU\\Software\\T]\n\"Name\"=\"x\"\n"}}},
    {"ImportOtherHeader",
     {{{"import", "{dir}/v5.reg"}, 1, "", "first line must be REGEDIT4"}},
     {{"v5.reg", "Windows Registry Editor Version 5.00\r\n\r\n[HKCU\\Software\\T]\r\n"
                 "\"Name\"=\"x\"\r\n"}}},
    {"ImportHeaderWithTrailingBlank",
     {{{"import", "{dir}/b.reg"}, 1, "", "first line must be REGEDIT4"}},
     {{"b.reg", "REGEDIT4 \r\n\r\n[HKCU\\Software\\T]\r\n\"Name\"=\"x\"\r\n"}}},
    {"ImportEmptyFile", {{{"import", "{dir}/e.reg"}, 1, "", "REGEDIT4"}}, {{"e.reg", ""}}},
    {"ImportBinaryFile",
     {{{"import", "{dir}/bin.reg"}, 1, "", "binary data"}},
     {{"bin.reg", std::string("\x7f"
                              "ELF\x02\x01\x01\0\0\0",
                              10)}}},
    {"ImportNulAfterHeader",
     {{{"import", "{dir}/nul.reg"}, 1, "", "NUL"}},
     {{"nul.reg",
       Header + "[HKCU\\Software\\T]\r\n\"Name\"=\"x" + std::string(1, '\0') + "\"\r\n"}}},
    {"ImportUnknownRootChangesNothing",
     {{{"import", "{dir}/r.reg"}, 1, "", "line 5: unknown root \"HKXX\""}},
     {{"r.reg", Header + "[HKCU\\Software\\T]\r\n\"Name\"=\"changed\"\r\n[HKXX\\Y]\r\n"}}},
    {"ImportBrokenKeyLine",
     {{{"import", "{dir}/k.reg"}, 1, "", "line 5: a key line must be"}},
     {{"k.reg", Header + "[HKCU\\Software\\T]\r\n\"Name\"=\"changed\"\r\n[\r\n"}}},
    {"ImportDwordAboveRange",
     {{{"import", "{dir}/d.reg"}, 1, "", "line 4: dword value does not fit"}},
     {{"d.reg", Header + "[HKCU\\Software\\T]\r\n\"Count\"=dword:100000000\r\n"}}},
};

INSTANTIATE_TEST_SUITE_P(Verbs, UlvoRegCases, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Gives names such as Verbs/UlvoRegCases.Run/NoVerb, where GoogleTest
                             // would otherwise number the cases, so a single case can be picked
                             // with a filter.
                             return std::string(info.param.name);
                         });

// The port the window saves at shut-down is what a technician sees, and what the tool sets is
// what the window reads back at start-up.
TEST_F(UlvoRegTest, ShowsAndResetsTheSavedPort) {
    const std::string path = R"(HKLM\Software\UlvoBootloader)";
    clsRegistryAccess reg;
    // The seeds put nothing under HKLM, so the write below has to create its key.
    reg.setCreateKeyIfDoesntExists(true);
    ASSERT_NE(reg.WriteString(path, "CommPort", "COM3"), 0);

    Result shown = Run({"query", path, "-v", "CommPort"});
    EXPECT_EQ(shown.exit, 0) << shown.err;
    EXPECT_EQ(shown.out, "HKEY_LOCAL_MACHINE\\Software\\UlvoBootloader\n"
                         "    CommPort    REG_SZ    COM3\n");

    Result reset = Run({"add", path, "-v", "CommPort", "-d", "COM2"});
    EXPECT_EQ(reset.exit, 0) << reset.err;
    // Read through the same object that wrote COM3, so it must pick up a change made by another
    // process. COM1 differs from both the old and the new port, so neither a stale value nor a
    // fallback can pass.
    EXPECT_EQ(reg.ReadString(path, "CommPort", "COM1"), "COM2");
}

} // namespace
