/*
 * Checks where the data, state and config folders are placed for different environments. Each row
 * puts the three XDG variables and HOME into a given state, then compares the resolved folders
 * with a base path plus a suffix. An absolute XDG value is taken as it is; an empty, relative or
 * absent one falls back to a default below HOME. If HOME is absent or relative too, the base comes
 * from the user database.
 */
#include "platform/folders/XdgFolders.h"
#include "platform/error/RunTimeError.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// Needs an entry for the running user. The path is copied at once because getpwuid returns storage
// that a later call may overwrite.
std::string UserDatabaseHome() {
    return ::getpwuid(::getuid())->pw_dir;
}

struct FolderCase {
    const char* name;
    std::optional<std::string> xdgData;
    std::optional<std::string> xdgState;
    std::optional<std::string> xdgConfig;
    std::optional<std::string> home;
    // Empty: the user database's home folder is expected as the base.
    std::string expectedBase;
    // Appended to the base as plain text, so a suffix carries its own slash unless the base ends
    // in one: "/" and "x/data" give "/x/data".
    std::string expectedData;
    std::string expectedState;
    std::string expectedConfig;
};

class XdgFoldersTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(XdgFoldersTest, ResolvesTheSameWayForEveryProgram) {
    const FolderCase& c = GetParam();
    // Named objects, so all four last until the end of the test and cover every call below.
    ScopedVariable data("XDG_DATA_HOME", c.xdgData);
    ScopedVariable state("XDG_STATE_HOME", c.xdgState);
    ScopedVariable config("XDG_CONFIG_HOME", c.xdgConfig);
    ScopedVariable home("HOME", c.home);
    // Reads the user database, not HOME, so the row's HOME value can't affect the expected path.
    const std::string base = c.expectedBase.empty() ? UserDatabaseHome() : c.expectedBase;
    EXPECT_EQ(platform::DataHome(), base + c.expectedData);
    EXPECT_EQ(platform::StateHome(), base + c.expectedState);
    EXPECT_EQ(platform::UlvoDataFolder(), base + c.expectedData + "/ulvo");
    EXPECT_EQ(platform::UlvoStateFolder(), base + c.expectedState + "/ulvo");
    EXPECT_EQ(platform::ConfigHome(), base + c.expectedConfig);
    EXPECT_EQ(platform::UlvoConfigFolder(), base + c.expectedConfig + "/ulvo");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XdgFoldersTest,
    ::testing::Values(FolderCase{"EveryVariableSet", "/x/data", "/x/state", "/x/config", "/h", "/",
                                 "x/data", "x/state", "x/config"},
                      FolderCase{"FromHome", std::nullopt, std::nullopt, std::nullopt, "/h", "/h",
                                 "/.local/share", "/.local/state", "/.config"},
                      FolderCase{"EmptyAndRelativeVariablesIgnored", "", "rel/state", "rel/config",
                                 "/h", "/h", "/.local/share", "/.local/state", "/.config"},
                      FolderCase{"NoHomeUsesTheUserDatabase", std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, "", "/.local/share", "/.local/state",
                                 "/.config"},
                      FolderCase{"RelativeHomeUsesTheUserDatabase", std::nullopt, std::nullopt,
                                 std::nullopt, "home", "", "/.local/share", "/.local/state",
                                 "/.config"}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
