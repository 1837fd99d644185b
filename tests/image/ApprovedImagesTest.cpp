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
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Three well-formed hashes of 64 lower-case hex digits that the rows below list or leave out.
const std::string A(64, 'a');
const std::string B = std::string(63, 'b') + "0";
// Starts with a digit and so sorts before A. The row with joined lists depends on it: C is written
// after A in the system file but expected ahead of it.
const std::string C = "3f2a" + std::string(60, 'c');

// Puts the group header before `body`, whose lines bring their own newlines. Rows that need a key
// outside the group, or another group, build their bytes without it or around it.
QByteArray Approved(const std::string& body) {
    return QByteArray::fromStdString("[approved]\n" + body);
}

enum class Which { None, System, User };

// One row is one pair of files and one expected answer. A file given as nullopt is not written at
// all, which differs from an empty one. A row expects either a merged list or an error: once
// `errorIn` is set, `entries` and `lockedBy` are not looked at.
struct MergeCase {
    const char* name;
    std::optional<QByteArray> system;
    std::optional<QByteArray> user;
    // What the merge gives: the entries (hash, label) in order, and which file locked it.
    std::vector<std::pair<std::string, std::string>> entries;
    // None stands for an unlocked result, in which case LockedBy() has to be empty.
    Which lockedBy;
    // Or: the file the error names, and a piece of the error line.
    Which errorIn = Which::None;
    // Only a piece of the message, so a row pins the part that matters to it and leaves the rest
    // of the wording free.
    const char* errorText = "";
};

// gtest finds this by argument type and prints the row's name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

class ApprovedImagesMerge : public ::testing::TestWithParam<MergeCase> {
protected:
    // Made anew for every row, so no row sees the files of the one before.
    TempConfigHome config_;
};

// Writes the row's files, loads them as the station does at its start, and compares either the
// error or everything the loaded list answers: its entries, its lock and what it approves.
TEST_P(ApprovedImagesMerge, GivesTheListAndLockOfTheRule) {
    const MergeCase& c = GetParam();
    if (c.system) {
        ASSERT_TRUE(TempConfigHome::Write(config_.SystemFile(), *c.system));
    }
    if (c.user) {
        ASSERT_TRUE(TempConfigHome::Write(config_.UserFile(), *c.user));
    }
    // Anything but System gives the user's file, None included, so callers have to rule out None
    // first.
    const auto fileOf = [&](Which which) {
        return which == Which::System ? config_.SystemFile() : config_.UserFile();
    };
    if (c.errorIn != Which::None) {
        try {
            ApprovedImages::Load();
            // FAIL records the failure and returns from the test; it throws nothing, so the
            // handler below cannot swallow it.
            FAIL() << "no error";
        } catch (const platform::RunTimeError& error) {
            const std::string line = error.Description();
            // rfind with position 0 can only match at the very start, which makes this a "begins
            // with" check: the message has to open with the path of the file at fault.
            EXPECT_EQ(line.rfind(fileOf(c.errorIn) + ": ", 0), 0u) << line;
            EXPECT_NE(line.find(c.errorText), std::string::npos) << line;
            // The description has to fit on one line, whatever the file held.
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
        return;
    }
    const ApprovedImages approved = ApprovedImages::Load();
    // Copied into pairs so that the whole list is compared at once, order included.
    std::vector<std::pair<std::string, std::string>> entries;
    for (const ApprovedImages::Entry& entry : approved.Entries()) {
        entries.emplace_back(entry.sha256, entry.label);
    }
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(approved.Locked(), c.lockedBy != Which::None);
    EXPECT_EQ(approved.LockedBy(), c.lockedBy == Which::None ? "" : fileOf(c.lockedBy));
    // Either a lock or a single listed image is enough to restrict. An empty list without a lock
    // restricts nothing, while a locked empty list lets nothing through.
    EXPECT_EQ(approved.Restricted(), approved.Locked() || !c.entries.empty());
    for (const std::string& hash : {A, B, C}) {
        const bool listed = std::any_of(c.entries.begin(), c.entries.end(),
                                        [&](const auto& entry) { return entry.first == hash; });
        // With only A listed, A is approved and B and C are not. With neither file present,
        // nothing is restricted and all three are approved. With a lock and an empty list, all
        // three are refused.
        EXPECT_EQ(approved.Approves(hash), listed || !approved.Restricted()) << hash;
    }
}

// The rows show the order of the rule. A locked system file is the whole answer, so even a broken
// user file beside it does no harm; without that lock the same kind of user file is an error.
// Unlocked lists are joined with the system's entries first, and a hash in both keeps the system's
// label: C comes out once, as "both". The user's file may add a lock, as in the row where
// "locked=1" over an unlocked system list holds A.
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
        MergeCase{"OtherGroupsAreNotOurs",
                  QByteArray("[slots]\nCOM1=x\n") + Approved(A + "=a\n"),
                  std::nullopt,
                  {{A, "a"}},
                  Which::None},
        MergeCase{"ShortHashInTheSystemFile",
                  Approved("locked=true\n3f2a=short\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "key approved/3f2a: not a SHA-256"},
        MergeCase{"UpperCaseHash",
                  Approved(std::string(64, 'A') + "=x\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "lower case"},
        MergeCase{"BrokenUserFileWithoutSystemLock",
                  Approved(A + "=a\n"),
                  Approved(std::string(64, 'z') + "=x\n"),
                  {},
                  Which::None,
                  Which::User,
                  "key approved/zzzz"},
        MergeCase{"LockThatIsNeitherYesNorNo",
                  Approved("locked=ture\n" + A + "=a\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "key approved/locked: \"ture\" is neither true nor false"},
        MergeCase{"LockOutsideItsGroup",
                  QByteArray("locked=true\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "put it under [approved]"},
        MergeCase{"AHashWithASlashInItsKey",
                  Approved(A + "/x=a\n"),
                  std::nullopt,
                  {},
                  Which::None,
                  Which::System,
                  "not a SHA-256"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks paths only; none of the folders named here has to exist.
TEST(ApprovedImages, FilesAreFoundThroughTheirVariables) {
    {
        // Lives in a block of its own, so the variable is restored before the next ScopedVariable
        // sets it to another folder.
        ScopedVariable unset(ApprovedImages::SystemFolderVariable, std::nullopt);
        EXPECT_EQ(ApprovedImages::SystemFile(), "/etc/ulvo/station.conf");
    }
    ScopedVariable system(ApprovedImages::SystemFolderVariable, "/srv/line7");
    ScopedVariable config("XDG_CONFIG_HOME", "/home/op/.config");
    EXPECT_EQ(ApprovedImages::SystemFile(), "/srv/line7/station.conf");
    EXPECT_EQ(ApprovedImages::UserFile(), "/home/op/.config/ulvo/station.conf");
}

// A system file that is there but cannot be read must not read as "no lock".
TEST(ApprovedImages, ASystemFileThatCannotBeReadIsAnError) {
    TempConfigHome config;
    const QString path = QString::fromStdString(config.SystemFile());
    // Creates a folder where the file should be. This stands in the way of reading for every user,
    // root included, so this half of the test needs no lowered rights.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_THROW(
        {
            try {
                ApprovedImages::Load();
            } catch (const platform::RunTimeError& error) {
                EXPECT_EQ(error.Description(),
                          config.SystemFile() + ": cannot be read: it is a folder.");
                // Thrown on after the text has been checked, because EXPECT_THROW has to see the
                // exception leave the block.
                throw;
            }
        },
        platform::RunTimeError);
    // The folder must go before a file can be written at the same path.
    ASSERT_TRUE(QDir().rmdir(path));

    ASSERT_TRUE(TempConfigHome::Write(config.SystemFile(), Approved("locked=true\n")));
    // Empty permissions take away every right, the owner's too.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    // Root may read a file whatever its permission bits say, so the rights are lowered for the
    // rest of the test, and the test is skipped where that cannot be done. This comes after the
    // file has been written and its permissions set, and the object is destroyed before `config`,
    // which was made first.
    Unprivileged user;
    if (!user.Lowered()) {
        GTEST_SKIP() << user.Failure();
    }
    try {
        ApprovedImages::Load();
        FAIL() << "an unreadable lock read as none";
    } catch (const platform::RunTimeError& error) {
        EXPECT_EQ(error.Description(),
                  config.SystemFile() + ": cannot be read: Permission denied.");
    }
}

// An operator has to be able to pass the message on, so it carries the image's path or label and
// all 64 digits of the hash, not a shortened one.
TEST(ApprovedImages, TheRefusalNamesTheImageAndItsWholeHash) {
    TempConfigHome config;
    ASSERT_TRUE(TempConfigHome::Write(config.SystemFile(), Approved("locked=true\n" + A + "=a\n")));
    const ApprovedImages approved = ApprovedImages::Load();
    EXPECT_EQ(approved.Refusal("/x/fw.hex", C),
              "Not an approved image: /x/fw.hex (sha256 " + C + "). Ask for an approved image.");
    // The same path with a listed hash brings no refusal: the content decides, not the file's
    // name.
    EXPECT_EQ(approved.Refusal("/x/fw.hex", A), std::nullopt);
    const FirmwareImage embedded = ImageLoader::Embedded();
    // The built-in image is held to the list like any other. It is named by its label where an
    // image from a file is named by its path.
    EXPECT_EQ(approved.Refusal(embedded), "Not an approved image: the built-in image (" +
                                              embedded.label + ") (sha256 " + embedded.sha256 +
                                              "). Ask for an approved image.");
}

// Tries both sides of the length, 63 and 65 digits, then a last character just past "f", upper
// case and the empty text. Upper case is refused, not converted, which agrees with the table's row
// for an upper-case key.
TEST(ApprovedImages, OnlyLowerCaseHexOfSixtyFourDigitsIsASha256) {
    EXPECT_TRUE(ApprovedImages::IsSha256(A));
    EXPECT_TRUE(ApprovedImages::IsSha256(C));
    EXPECT_FALSE(ApprovedImages::IsSha256(std::string(64, 'A')));
    EXPECT_FALSE(ApprovedImages::IsSha256(std::string(63, 'a')));
    EXPECT_FALSE(ApprovedImages::IsSha256(std::string(65, 'a')));
    EXPECT_FALSE(ApprovedImages::IsSha256(std::string(63, 'a') + "g"));
    EXPECT_FALSE(ApprovedImages::IsSha256(""));
}

} // namespace
