// The simulator places its COM names by the program's rule for the data folder.
#include "sim/ComNameLink.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// An absent optional stands for a variable that is not set, which is a different case from one set
// to an empty text.
struct PortsDirCase {
    const char* name;
    std::optional<std::string> xdgData;
    std::optional<std::string> home;
    // Empty: the user database's home folder with .local/share.
    std::string expected;
};

class SimPortsDir : public ::testing::TestWithParam<PortsDirCase> {};

TEST_P(SimPortsDir, FollowsTheProgramsRule) {
    const PortsDirCase& k = GetParam();
    // Both objects need names: an unnamed temporary would be destroyed at the end of its own line,
    // before PortsDir reads the variables.
    const ScopedVariable xdg("XDG_DATA_HOME", k.xdgData);
    const ScopedVariable home("HOME", k.home);
    // The account's folder differs between machines, so it is looked up at run time and cannot
    // stand in the table.
    const std::string expected = k.expected.empty()
                                     ? std::string(::getpwuid(::getuid())->pw_dir) + "/.local/share"
                                     : k.expected;
    EXPECT_EQ(sim::ComNameLink::PortsDir(), expected + "/ulvo/ports");
}

// An absolute XDG_DATA_HOME wins over HOME. A relative path counts as no path for either variable,
// so the next source is asked.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimPortsDir,
    ::testing::Values(
        PortsDirCase{"XdgAbsolute", "/tmp/xdg", "/home/tech", "/tmp/xdg"},
        PortsDirCase{"XdgRelativeIsIgnored", "rel/xdg", "/home/tech", "/home/tech/.local/share"},
        PortsDirCase{"XdgEmptyIsIgnored", "", "/home/tech", "/home/tech/.local/share"},
        PortsDirCase{"NoXdgUsesHome", std::nullopt, "/home/tech", "/home/tech/.local/share"},
        PortsDirCase{"NoHomeUsesTheUserDatabase", std::nullopt, std::nullopt, ""},
        PortsDirCase{"RelativeHomeUsesTheUserDatabase", std::nullopt, "tech", ""}),
    [](const auto& info) { return info.param.name; });

} // namespace
