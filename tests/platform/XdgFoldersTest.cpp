#include "platform/folders/XdgFolders.h"
#include "platform/error/RunTimeError.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

std::string UserDatabaseHome() {
    return ::getpwuid(::getuid())->pw_dir;
}

struct FolderCase {
    const char* name;
    std::optional<std::string> xdgData;
    std::optional<std::string> xdgState;
    std::optional<std::string> home;
    // Empty: the user database's home folder is expected as the base.
    std::string expectedBase;
    std::string expectedData;
    std::string expectedState;
};

class XdgFoldersTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(XdgFoldersTest, ResolvesTheSameWayForEveryProgram) {
    const FolderCase& c = GetParam();
    ScopedVariable data("XDG_DATA_HOME", c.xdgData);
    ScopedVariable state("XDG_STATE_HOME", c.xdgState);
    ScopedVariable home("HOME", c.home);
    const std::string base = c.expectedBase.empty() ? UserDatabaseHome() : c.expectedBase;
    EXPECT_EQ(platform::DataHome(), base + c.expectedData);
    EXPECT_EQ(platform::StateHome(), base + c.expectedState);
    EXPECT_EQ(platform::UlvoDataFolder(), base + c.expectedData + "/ulvo");
    EXPECT_EQ(platform::UlvoStateFolder(), base + c.expectedState + "/ulvo");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XdgFoldersTest,
    ::testing::Values(FolderCase{"BothVariablesSet", "/x/data", "/x/state", "/h", "/", "x/data",
                                 "x/state"},
                      FolderCase{"FromHome", std::nullopt, std::nullopt, "/h", "/h",
                                 "/.local/share", "/.local/state"},
                      FolderCase{"EmptyAndRelativeVariablesIgnored", "", "rel/state", "/h", "/h",
                                 "/.local/share", "/.local/state"},
                      FolderCase{"NoHomeUsesTheUserDatabase", std::nullopt, std::nullopt,
                                 std::nullopt, "", "/.local/share", "/.local/state"},
                      FolderCase{"RelativeHomeUsesTheUserDatabase", std::nullopt, std::nullopt,
                                 "home", "", "/.local/share", "/.local/state"}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
