#include "platform/folders/PrivateFolders.h"
#include "tests/support/Unprivileged.h"

#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using PathMode = std::pair<std::string, mode_t>;
using LinkTarget = std::pair<std::string, std::string>;

// The account a row gives a folder to: one that is not the test's own.
constexpr uid_t OtherAccount = 65534;

struct FolderCase {
    const char* name;
    // What stands in the temporary folder before the call (paths relative to it).
    std::vector<PathMode> foldersBefore;
    std::vector<std::string> filesBefore;
    std::string asked;
    // Whether the call runs as an ordinary user would, without root's overriding privileges.
    bool asUser;
    // Empty: the call succeeds.
    std::string failingFolder;
    int error;
    std::vector<PathMode> modesAfter;
    // Links made before the call (link, target), and folders given to another account: a
    // row with these needs root, and skips without it.
    std::vector<LinkTarget> linksBefore = {};
    std::vector<std::string> othersBefore = {};
    // Whether the failure is a refusal of a folder that is there, with its line.
    bool refused = false;
};

// Found by GoogleTest through argument-dependent lookup, so a failing row is shown by its name
// instead of its raw bytes.
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class PrivateFoldersTest : public ::testing::TestWithParam<FolderCase> {
protected:
    std::string Under(const std::string& relative) const {
        return root_.path().toStdString() + "/" + relative;
    }

    // Goes through the folders in the row's order, parents first, so a closed parent is open again
    // before its child is reached. It also runs when the test was skipped or failed half way.
    void TearDown() override {
        // A folder left read-only would keep the temporary folder from going.
        for (const auto& [path, mode] : GetParam().foldersBefore) {
            ::chmod(Under(path).c_str(), 0700);
        }
    }

    QTemporaryDir root_;
};

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
// 040700 for a private folder becomes 0700.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
    return st.st_mode & 07777;
}

TEST_P(PrivateFoldersTest, MakesWhatIsMissingPrivateAndNamesTheFolderThatFailed) {
    const FolderCase& c = GetParam();
    ASSERT_TRUE(root_.isValid()) << root_.errorString().toStdString();
    for (const auto& [path, mode] : c.foldersBefore) {
        ASSERT_EQ(::mkdir(Under(path).c_str(), 0700), 0) << path;
        // Set apart from mkdir, which the umask would trim.
        ASSERT_EQ(::chmod(Under(path).c_str(), mode), 0) << path;
    }
    for (const std::string& path : c.filesBefore) {
        const int fd = ::open(Under(path).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }
    for (const auto& [link, target] : c.linksBefore) {
        ASSERT_EQ(::symlink(target.c_str(), Under(link).c_str()), 0) << link;
    }
    for (const std::string& path : c.othersBefore) {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can give a folder to another account";
        }
        ASSERT_EQ(::chown(Under(path).c_str(), OtherAccount, OtherAccount), 0) << path;
    }

    std::optional<platform::FolderFailure> failure;
    {
        std::optional<Unprivileged> user;
        if (c.asUser) {
            user.emplace();
            if (!user->Lowered()) {
                GTEST_SKIP() << user->Failure();
            }
        }
        failure = platform::MakePrivateFolders(Under(c.asked));
    }

    if (c.failingFolder.empty()) {
        EXPECT_FALSE(failure.has_value()) << failure->Description();
    } else {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->folder, Under(c.failingFolder));
        EXPECT_EQ(failure->error, c.error) << failure->Description();
        EXPECT_EQ(
            failure->Description().rfind(Under(c.failingFolder) + (c.refused ? " " : ": "), 0), 0u)
            << failure->Description();
        EXPECT_EQ(failure->refusal.empty(), !c.refused) << failure->Description();
        EXPECT_EQ(failure->Description().find('\n'), std::string::npos) << "one line";
    }
    for (const auto& [path, mode] : c.modesAfter) {
        EXPECT_EQ(ModeOf(Under(path)), mode) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PrivateFoldersTest,
    ::testing::Values(FolderCase{"FreshNestedPath",
                                 {},
                                 {},
                                 "a/b/c",
                                 false,
                                 "",
                                 0,
                                 {{"a", 0700}, {"a/b", 0700}, {"a/b/c", 0700}}},
                      FolderCase{"ExistingFoldersKeepTheirMode",
                                 {{"a", 0755}, {"a/b", 0750}},
                                 {},
                                 "a/b/c",
                                 false,
                                 "",
                                 0,
                                 {{"a", 0755}, {"a/b", 0750}, {"a/b/c", 0700}}},
                      FolderCase{"ParentIsAFile", {}, {"f"}, "f/sub", false, "f", ENOTDIR, {}},
                      FolderCase{"AskedFolderIsAFile", {}, {"f"}, "f", false, "f", ENOTDIR, {}},
                      FolderCase{"ParentTheUserMayNotWrite",
                                 {{"ro", 0500}},
                                 {},
                                 "ro/sub/deeper",
                                 true,
                                 "ro/sub",
                                 EACCES,
                                 {{"ro", 0500}}},
                      // Made by hand with the usual mode: the user's own, so made private
                      // without a word, the user's own bits kept.
                      FolderCase{"TheUsersOwnOpenFolderIsMadePrivate",
                                 {{"a", 0777}, {"a/b", 0755}},
                                 {},
                                 "a/b",
                                 false,
                                 "",
                                 0,
                                 {{"a", 0777}, {"a/b", 0700}}},
                      // Whoever can change a link chooses where the files go; the folder it
                      // names is left as it was.
                      FolderCase{"ALinkIsRefused",
                                 {{"real", 0755}},
                                 {},
                                 "link",
                                 false,
                                 "link",
                                 ELOOP,
                                 {{"real", 0755}},
                                 {{"link", "real"}},
                                 {},
                                 true},
                      FolderCase{"AnotherAccountsFolderIsRefused",
                                 {{"theirs", 0777}},
                                 {},
                                 "theirs",
                                 false,
                                 "theirs",
                                 EPERM,
                                 {{"theirs", 0777}},
                                 {},
                                 {"theirs"},
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
