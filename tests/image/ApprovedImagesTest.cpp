// The station configuration's approved images: how the system-wide file and the user's merge,
// and that a file that does not read right stops the program instead of unlocking it.
#include "image/ApprovedImages.h"
#include "image/ImageLoader.h"
#include "platform/error/RunTimeError.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Writes station.conf files into a test configuration home, loads them through ApprovedImages and
// checks the resulting list, lock, notice or error. One table covers how the system-wide and user
// files merge, a second which system-wide file is read when the folder variable is set. Single
// tests cover files that cannot be read, the wording of a refusal and the form of a hash. In all
// of them the files and the environment must be in place before Load is called, because the object
// is then only queried. Load gets just the built-in file's path; the other files are found through
// the environment.
const std::string A(64, 'a');
const std::string B = std::string(63, 'b') + "0";
// All three constants are 64 lower-case hex digits, as a listed hash must be. Sorted as text they
// run C, A, B, because '3' comes before the letters; the merge table's expected order shows this.
const std::string C = "3f2a" + std::string(60, 'c');

QByteArray Approved(const std::string& body) {
    return QByteArray::fromStdString("[approved]\n" + body);
}

// None means "no lock" in lockedBy and "no error expected" in errorIn.
enum class Which { None, System, User };

// A row has one of two forms. With errorIn left at None, the entries and lockedBy are compared;
// otherwise only the error is checked and those two are ignored. A file given as nullopt is not
// written at all, which differs from an empty file.
struct MergeCase {
    const char* name;
    std::optional<QByteArray> system;
    std::optional<QByteArray> user;
    // What the merge gives: the entries (hash, label) in order, and which file locked it.
    std::vector<std::pair<std::string, std::string>> entries;
    Which lockedBy;
    // Or: the file the error names, and a piece of the error line.
    Which errorIn = Which::None;
    std::string errorText = "";
};

// Found by gtest through argument-dependent lookup, so a failing row is shown by its name instead
// of a dump of its bytes.
void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

class ApprovedImagesMerge : public ::testing::TestWithParam<MergeCase> {
protected:
    // gtest builds a new fixture for every row, so each row works with its own TempConfigHome
    // object.
    TempConfigHome config_;
};

TEST_P(ApprovedImagesMerge, GivesTheListAndLockOfTheRule) {
    const MergeCase& c = GetParam();
    if (c.system) {
        ASSERT_TRUE(TempConfigHome::Write(config_.SystemFile(), *c.system));
    }
    if (c.user) {
        ASSERT_TRUE(TempConfigHome::Write(config_.UserFile(), *c.user));
    }
    // None would fall through to the user's file, so both callers rule it out before asking for a
    // path.
    const auto fileOf = [&](Which which) {
        return which == Which::System ? config_.SystemFile() : config_.UserFile();
    };
    if (c.errorIn != Which::None) {
        try {
            ApprovedImages::Load(config_.BuiltInFile());
            // Reached only when Load returned normally. FAIL leaves the test body at once, so the
            // list checks further down do not run for an error row.
            FAIL() << "no error";
        } catch (const platform::RunTimeError& error) {
            const std::string line = error.Description();
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the line begins with the path of the file at fault. That matters when both
            // files exist: the error must name the broken one.
            EXPECT_EQ(line.rfind(fileOf(c.errorIn) + ": ", 0), 0u) << line;
            EXPECT_NE(line.find(c.errorText), std::string::npos) << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
        return;
    }
    // No row of this table writes the built-in file, so the system file written above can take its
    // place, under the rule that SystemFileRule tests below.
    const ApprovedImages approved = ApprovedImages::Load(config_.BuiltInFile());
    std::vector<std::pair<std::string, std::string>> entries;
    for (const ApprovedImages::Entry& entry : approved.Entries()) {
        entries.emplace_back(entry.sha256, entry.label);
    }
    // Order counts here. In the joined lists the system file has A before C, yet C is expected
    // first, then A, then the user's B. C stands in both files but appears once, with the system's
    // label "both".
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(approved.Locked(), c.lockedBy != Which::None);
    // The lock is reported with the path of the file that set it. When the system file holds the
    // lock, the user's file has no say: its "locked=false" and added hash change nothing, and even
    // a broken one raises no error.
    EXPECT_EQ(approved.LockedBy(), c.lockedBy == Which::None ? "" : fileOf(c.lockedBy));
    // Either a lock or a listed hash is enough to restrict. A lock with an empty list is therefore
    // the strictest case, not the same as having no configuration.
    EXPECT_EQ(approved.Restricted(), approved.Locked() || !c.entries.empty());
    for (const std::string& hash : {A, B, C}) {
        const bool listed = std::any_of(c.entries.begin(), c.entries.end(),
                                        [&](const auto& entry) { return entry.first == hash; });
        // With only C listed and no lock, C passes while A and B are refused. With neither file
        // all three pass, since nothing restricts them. With a lock and no entries all three are
        // refused.
        EXPECT_EQ(approved.Approves(hash), listed || !approved.Restricted()) << hash;
    }
}

// The two binary rows give their length, 10 and 8 bytes, because the data holds zero bytes and a
// plain C string would end at the first. The "\x7F" literal is split from "ELF" because E is a hex
// digit and would be taken into the escape. In the last row the key is the hash plus "/x", 66
// characters, and the error shows its first 40 followed by dots.
INSTANTIATE_TEST_SUITE_P(
    Rows, ApprovedImagesMerge,
    ::testing::Values(
        MergeCase{"NeitherFileAnyImageGoes", std::nullopt, std::nullopt, {}, Which::None},
        MergeCase{"SystemLockHoldsAgainstAUserWideningAndUnlocking",
                  Approved("locked=true\n" + A + "=Ulvo 5.02.001\n"),
                  Approved("locked=false\n" + B + "=my build\n"),
                  {{A, "Ulvo 5.02.001"}},
                  Which::System},
        MergeCase{"SystemLockIgnoresABrokenUserFile",
                  Approved("locked=true\n" + A + "=\n"),
                  Approved("not-a-hash=x\nlocked=maybe\n"),
                  {{A, ""}},
                  Which::System},
        MergeCase{"SystemLockWithNothingListedLetsNothingGo",
                  Approved("locked=true\n"),
                  Approved(B + "=mine\n"),
                  {},
                  Which::System},
        MergeCase{"UnlockedListsJoinSystemFirst",
                  Approved(A + "=system's\n" + C + "=both\n"),
                  Approved(B + "=user's\n" + C + "=user calls it\n"),
                  {{C, "both"}, {A, "system's"}, {B, "user's"}},
                  Which::None},
        MergeCase{"UserAloneListsAndLocks",
                  std::nullopt,
                  Approved("locked=yes\n" + B + "=b\n"),
                  {{B, "b"}},
                  Which::User},
        MergeCase{"UserListAloneRestrictsWithoutLock",
                  std::nullopt,
                  Approved(C + "=c\n"),
                  {{C, "c"}},
                  Which::None},
        MergeCase{"UserMayLockOverAnUnlockedSystemList",
                  Approved(A + "=a\nlocked=false\n"),
                  Approved("locked=1\n"),
                  {{A, "a"}},
                  Which::User},
        MergeCase{"ALabelWithACommaIsOneLabel",
                  Approved(A + "=Ulvo 5.02, line 3\n"),
                  std::nullopt,
                  {{A, "Ulvo 5.02, line 3"}},
                  Which::None},
        MergeCase{"ASectionItDoesNotKnow",
                  QByteArray("[slots]\nCOM1=x\n") + Approved(A + "=a\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "line 1: unknown section [slots]"},
        MergeCase{"TheSectionInCapitals",
                  QByteArray("[Approved]\nlocked=true\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "line 1: unknown section [Approved]"},
        MergeCase{"TheSectionMisspelt",
                  QByteArray("[aproved]\nlocked=true\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "line 1: unknown section [aproved]"},
        MergeCase{"BinaryBytes",
                  QByteArray("\x7F"
                             "ELF\x02\x01\x01\x00\x00\x00",
                             10),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "line 1: a control character (0x7F)"},
        MergeCase{"Utf16Text",
                  QByteArray("\xFF\xFE[\0a\0]\0", 8),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "line 1: UTF-16 text"},
        MergeCase{"ALockGivenTwiceAsYesAndNo",
                  Approved("locked=true\n" + A + "=a\nlocked=false\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "line 4: key approved/locked is given twice with different values"},
        MergeCase{"ShortHashInTheSystemFile",
                  Approved("locked=true\n3f2a=short\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "line 3: key approved/3f2a: not a SHA-256"},
        MergeCase{"UpperCaseHash",
                  Approved(std::string(64, 'A') + "=x\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "line 2: key approved/AAAA"},
        MergeCase{"BrokenUserFileWithoutSystemLock",
                  Approved(A + "=a\n"),
                  Approved(std::string(64, 'z') + "=x\n"),
                  {},
                  Which::None,
                  Which::User,
                  "line 2: key approved/zzzz"},
        MergeCase{"LockThatIsNeitherYesNorNo",
                  Approved("locked=ture\n" + A + "=a\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "line 2: key approved/locked: \"ture\" is neither true nor false"},
        MergeCase{"LockOutsideItsGroup",
                  QByteArray("locked=true\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "line 1: key locked stands outside any section; put it under its section "
                  "([approved])"},
        MergeCase{"AHashWithASlashInItsKey",
                  Approved(A + "/x=a\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "line 2: key approved/" + A.substr(0, 40) + "...: not a SHA-256"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApprovedImages, TheUsersFileIsFoundThroughXdgConfigHome) {
    // The test does not create this folder: the path is built from the variable's text, with
    // ulvo/station.conf added.
    ScopedVariable config("XDG_CONFIG_HOME", "/home/op/.config");
    EXPECT_EQ(ApprovedImages::UserFile(), "/home/op/.config/ulvo/station.conf");
}

// Where the system-wide file is read. The variable may stand in for the built-in file only
// while there is none: anyone can set a variable, and it must not replace the administrator's
// lock, nor narrow it.
struct SystemFileCase {
    const char* name;
    // The variable's folder: "{tmp}" stands for the test's system folder, "{builtin}" for the
    // built-in file's own folder; nullopt: unset.
    std::optional<std::string> variable;
    std::optional<QByteArray> builtIn; // the built-in file, nullopt: not there
    // Written whenever it is given, even if the variable does not point to its folder. In the row
    // with the variable unset it holds a lock that must not be found.
    std::optional<QByteArray> standIn; // the file in the variable's folder
    // What is read: the built-in file, or the variable's; the lock that then holds.
    bool readsBuiltIn;
    bool locked;
    bool notice;
    // When set, locked and notice are not checked, and readsBuiltIn tells whether the error must
    // begin with the built-in file's path.
    const char* error = nullptr; // or: a piece of the error line
};

void PrintTo(const SystemFileCase& c, std::ostream* os) {
    *os << c.name;
}

class SystemFileRule : public ::testing::TestWithParam<SystemFileCase> {
protected:
    TempConfigHome config_;
};

TEST_P(SystemFileRule, TheVariableNeverReplacesTheBuiltInFile) {
    const SystemFileCase& c = GetParam();
    // Declared outside the branches so that the setting made in either one lasts until the test
    // body ends, past the calls to SystemFile and Load.
    std::optional<ScopedVariable> variable;
    std::string folder;
    if (c.variable) {
        const auto folderOf = [](const std::string& file) {
            return QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
        };
        // The built-in folder is given a trailing slash, so its spelling differs from the file's
        // own folder path. It must still count as the same folder and bring no notice.
        folder = *c.variable == "{tmp}"       ? folderOf(config_.SystemFile())
                 : *c.variable == "{builtin}" ? folderOf(config_.BuiltInFile()) + "/"
                                              : *c.variable;
        variable.emplace(ApprovedImages::SystemFolderVariable, folder);
    } else {
        // Unset is set up explicitly, so a value already in the environment cannot decide the
        // result.
        variable.emplace(ApprovedImages::SystemFolderVariable, std::nullopt);
    }
    if (c.builtIn) {
        ASSERT_TRUE(TempConfigHome::Write(config_.BuiltInFile(), *c.builtIn));
    }
    if (c.standIn) {
        ASSERT_TRUE(TempConfigHome::Write(config_.SystemFile(), *c.standIn));
    }
    if (c.error != nullptr) {
        try {
            ApprovedImages::Load(config_.BuiltInFile());
            FAIL() << "no error";
        } catch (const platform::RunTimeError& error) {
            EXPECT_NE(error.Description().find(c.error), std::string::npos) << error.Description();
            // A broken built-in file is named at the start of the error. The relative folder is a
            // fault of the variable, not of a file, so its row leaves this check out.
            if (c.readsBuiltIn) {
                EXPECT_EQ(error.Description().rfind(config_.BuiltInFile() + ": ", 0), 0u)
                    << error.Description();
            }
            EXPECT_EQ(error.Description().find('\n'), std::string::npos);
        }
        return;
    }
    // The choice is asked for directly and then compared with what Load reports, so the two must
    // agree on both the file and the notice.
    const ApprovedImages::SystemFileChoice choice =
        ApprovedImages::SystemFile(config_.BuiltInFile());
    // A path is chosen even when no file is there: with the variable unset and no built-in file,
    // the choice is still the built-in path, and the result is no lock.
    EXPECT_EQ(choice.file, c.readsBuiltIn ? config_.BuiltInFile() : config_.SystemFile());
    const ApprovedImages approved = ApprovedImages::Load(config_.BuiltInFile());
    EXPECT_EQ(approved.Locked(), c.locked);
    EXPECT_EQ(approved.LockedBy(), c.locked ? choice.file : "");
    EXPECT_EQ(approved.Notice(), choice.notice);
    if (c.notice) {
        // The variable's name is spelled out here although the constant sets it above, so a change
        // of that name would show up in this text.
        EXPECT_EQ(approved.Notice(),
                  "ULVO_SYSTEM_CONFIG_DIR is passed over: " + config_.BuiltInFile() +
                      " is there, and it is the system-wide station "
                      "configuration.");
    } else {
        EXPECT_EQ(approved.Notice(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SystemFileRule,
    ::testing::Values(
        SystemFileCase{"UnsetReadsTheBuiltInFile", std::nullopt, Approved("locked=true\n"),
                       std::nullopt, true, true, false},
        SystemFileCase{"UnsetWithoutABuiltInFileIsNoLock", std::nullopt, std::nullopt,
                       Approved("locked=true\n"), true, false, false},
        SystemFileCase{"StandsInWhileThereIsNoBuiltInFile", "{tmp}", std::nullopt,
                       Approved("locked=true\n"), false, true, false},
        SystemFileCase{"CannotLiftTheBuiltInLock", "/nonexistent",
                       Approved("locked=true\n" + A + "=a\n"), std::nullopt, true, true, true},
        SystemFileCase{"CannotReplaceTheBuiltInLockWithItsOwn", "{tmp}",
                       Approved("locked=true\n" + A + "=a\n"), Approved(B + "=b\n"), true, true,
                       true},
        SystemFileCase{"AnEmptyBuiltInFileStillHolds", "{tmp}", QByteArray(),
                       Approved("locked=true\n"), true, false, true},
        SystemFileCase{"TheBuiltInFolderItselfIsNoNotice", "{builtin}", Approved("locked=true\n"),
                       std::nullopt, true, true, false},
        SystemFileCase{"ARelativeFolderIsAnError", "etc/ulvo", std::nullopt, std::nullopt, false,
                       false, false,
                       "ULVO_SYSTEM_CONFIG_DIR=etc/ulvo is a relative folder: give an absolute "
                       "one, or leave it unset."},
        SystemFileCase{"ABrokenBuiltInFileIsAnErrorWhateverTheVariable", "{tmp}",
                       QByteArray("[Approved]\nlocked=true\n"), Approved(B + "=b\n"), true, false,
                       false, "line 1: unknown section [Approved]"}),
    [](const auto& info) { return std::string(info.param.name); });

// An unreadable built-in file is an error, not "no lock" and not a reason to read the
// variable's file instead.
TEST(ApprovedImages, AnUnreadableBuiltInFileIsAnErrorWhateverTheVariable) {
    TempConfigHome config;
    ASSERT_TRUE(TempConfigHome::Write(config.BuiltInFile(), Approved("locked=true\n")));
    ASSERT_TRUE(TempConfigHome::Write(config.SystemFile(), Approved(A + "=a\n")));
    const QString folder = QFileInfo(QString::fromStdString(config.BuiltInFile())).absolutePath();
    // The permissions are taken from the folder, not the file, so even looking up the file fails.
    // That must not be mistaken for "there is no built-in file", which would let the variable's
    // file in.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions()));
    Unprivileged user;
    // Root passes permission checks, so the test means something only with lowered rights. Before
    // skipping, the folder gets its permissions back, as an ordinary user could not empty it
    // otherwise.
    if (!user.Lowered()) {
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
        GTEST_SKIP() << user.Failure();
    }
    // The message is kept and compared only after the folder is open again. If Load throws
    // nothing, the line stays empty and the comparison fails.
    std::string line;
    try {
        ApprovedImages::Load(config.BuiltInFile());
    } catch (const platform::RunTimeError& error) {
        line = error.Description();
    }
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner));
    EXPECT_EQ(line, config.BuiltInFile() + ": cannot be read: Permission denied.");
}

// A system file that is there but cannot be read must not read as "no lock".
TEST(ApprovedImages, ASystemFileThatCannotBeReadIsAnError) {
    TempConfigHome config;
    const QString path = QString::fromStdString(config.SystemFile());
    // Makes a folder at the path where the file should be, so something is there but cannot be
    // read as a file.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_THROW(
        {
            try {
                ApprovedImages::Load(config.BuiltInFile());
            } catch (const platform::RunTimeError& error) {
                EXPECT_EQ(error.Description(),
                          config.SystemFile() + ": cannot be read: it is a folder.");
                // Thrown on so that EXPECT_THROW sees the exception after its text has been
                // compared; swallowed here, it would count as no exception.
                throw;
            }
        },
        platform::RunTimeError);
    // The folder has to go before a regular file can be written at the same path for the second
    // half.
    ASSERT_TRUE(QDir().rmdir(path));

    ASSERT_TRUE(TempConfigHome::Write(config.SystemFile(), Approved("locked=true\n")));
    // This time the file itself loses its permissions while its folder stays open, so the file can
    // be found but not opened. Deleting it depends on the folder, so nothing has to be given back.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    Unprivileged user;
    if (!user.Lowered()) {
        GTEST_SKIP() << user.Failure();
    }
    try {
        ApprovedImages::Load(config.BuiltInFile());
        FAIL() << "an unreadable lock read as none";
    } catch (const platform::RunTimeError& error) {
        EXPECT_EQ(error.Description(),
                  config.SystemFile() + ": cannot be read: Permission denied.");
    }
}

TEST(ApprovedImages, TheRefusalNamesTheImageAndItsWholeHash) {
    TempConfigHome config;
    ASSERT_TRUE(TempConfigHome::Write(config.SystemFile(), Approved("locked=true\n" + A + "=a\n")));
    const ApprovedImages approved = ApprovedImages::Load(config.BuiltInFile());
    // The refusal carries all 64 digits, unlike the shortened key in a configuration error, so the
    // hash can be compared with a listed one or copied.
    EXPECT_EQ(approved.Refusal("/x/fw.hex", C),
              "Not an approved image: /x/fw.hex (sha256 " + C + "). Ask for an approved image.");
    // nullopt means the image may go; here A is on the locked list.
    EXPECT_EQ(approved.Refusal("/x/fw.hex", A), std::nullopt);
    const FirmwareImage embedded = ImageLoader::Embedded();
    // An embedded image has no path, so this overload puts "the built-in image" and its label in
    // that place. It gets no exemption: its hash is not listed, so the lock refuses it too.
    EXPECT_EQ(approved.Refusal(embedded), "Not an approved image: the built-in image (" +
                                              embedded.label + ") (sha256 " + embedded.sha256 +
                                              "). Ask for an approved image.");
}

TEST(ApprovedImages, OnlyLowerCaseHexOfSixtyFourDigitsIsASha256) {
    EXPECT_TRUE(ApprovedImages::IsSha256(A));
    EXPECT_TRUE(ApprovedImages::IsSha256(C));
    EXPECT_FALSE(ApprovedImages::IsSha256(std::string(64, 'A')));
    // One digit short, then one too many: the length must be exactly 64.
    EXPECT_FALSE(ApprovedImages::IsSha256(std::string(63, 'a')));
    EXPECT_FALSE(ApprovedImages::IsSha256(std::string(65, 'a')));
    // The length is right here, but g is the first letter past the hex digits, so each character
    // has to be checked up to the last.
    EXPECT_FALSE(ApprovedImages::IsSha256(std::string(63, 'a') + "g"));
    EXPECT_FALSE(ApprovedImages::IsSha256(""));
}

} // namespace
