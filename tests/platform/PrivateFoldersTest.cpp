/*
 * Checks that MakePrivateFolders creates the missing folders of a path with mode 0700, leaves
 * existing ones as they were, and names the folder at which it failed. Each row describes a small
 * tree, the path asked for and the expected outcome; the test builds the tree in a temporary
 * folder, makes the call, with lowered privileges where the row says so, and then compares the
 * failure and the modes. TearDown opens the folders again so that the temporary folder can be
 * removed.
 */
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

struct FolderCase {
    const char* name;
    // What stands in the temporary folder before the call (paths relative to it).
    std::vector<PathMode> foldersBefore;
    // Created after the folders, so a file may lie inside one of them.
    std::vector<std::string> filesBefore;
    std::string asked;
    // Whether the call runs as an ordinary user would, without root's overriding privileges.
    bool asUser;
    // Empty: the call succeeds.
    std::string failingFolder;
    // The errno value expected with failingFolder; not looked at when the call should succeed.
    int error;
    // Checked for failing rows as well, which shows that a failed call left the listed folders'
    // modes alone.
    std::vector<PathMode> modesAfter;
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
    // mkdir makes one level only, so a row has to list a parent before its child, as "a" before
    // "a/b".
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

    // Lives outside the block below so that the result outlasts the lowered privileges, which end
    // with the block, before the modes are checked.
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
        // GoogleTest evaluates the streamed message only if the check fails, and then failure does
        // hold a value to describe.
        EXPECT_FALSE(failure.has_value()) << failure->Description();
    } else {
        // An ASSERT, because the lines after it dereference failure.
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->folder, Under(c.failingFolder));
        EXPECT_EQ(failure->error, c.error) << failure->Description();
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // description begins with the folder and a colon.
        EXPECT_EQ(failure->Description().rfind(Under(c.failingFolder) + ": ", 0), 0u)
            << failure->Description();
    }
    for (const auto& [path, mode] : c.modesAfter) {
        EXPECT_EQ(ModeOf(Under(path)), mode) << path;
    }
}

// The failing rows fix which folder gets the blame. For "f/sub" with f a file it is f, the part
// that is no folder; for "ro/sub/deeper" under a folder of mode 0500 it is "ro/sub", the first one
// that could not be made, not the readable parent or the full path.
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
                                 {{"ro", 0500}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
