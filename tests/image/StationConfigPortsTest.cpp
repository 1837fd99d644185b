// The highest COM name from both station.conf files: the user's may lower the system-wide
// file's, never lift it, and a locked system-wide file is the whole answer.
#include "image/StationConfigPorts.h"
#include "platform/error/RunTimeError.h"
#include "tests/support/TempConfigHome.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

// Each row pairs the contents of two station.conf files with the highest port number they must
// give together. The test writes the files the row has, then takes one of two paths: a row
// expecting 0 must throw an error that names the user's file, and the others must return their
// number. The files have to be in place before Highest is called, as it reads them then.
struct PortsCase {
    const char* name;
    std::optional<QByteArray> system;
    std::optional<QByteArray> user;
    // The highest COM name's number, or 0 when the user's file is refused.
    int highest;
};

// GoogleTest finds this through the namespace of PortsCase, so it must stay beside the struct;
// without it a failure shows the row as raw bytes.
void PrintTo(const PortsCase& c, std::ostream* os) {
    *os << c.name;
}

class StationConfigPortsMerge : public ::testing::TestWithParam<PortsCase> {
protected:
    TempConfigHome config_;
};

TEST_P(StationConfigPortsMerge, GivesTheHighestOfTheRule) {
    const PortsCase& c = GetParam();
    if (c.system) {
        ASSERT_TRUE(TempConfigHome::Write(config_.SystemFile(), *c.system));
    }
    if (c.user) {
        ASSERT_TRUE(TempConfigHome::Write(config_.UserFile(), *c.user));
    }
    // Zero is free to mean a refusal, since the smallest number a file may give is 1.
    if (c.highest == 0) {
        try {
            StationConfigPorts::Highest(config_.BuiltInFile());
            FAIL() << "no error";
        } catch (const platform::RunTimeError& error) {
            EXPECT_EQ(error.Description().rfind(config_.UserFile() + ": line ", 0), 0u)
                << error.Description();
        }
        // Going on would call Highest again, outside the try, and the row would fail on the
        // exception.
        return;
    }
    EXPECT_EQ(StationConfigPorts::Highest(config_.BuiltInFile()), c.highest);
}

// With 64 and 8 the smaller wins and gives 8; with 32 and 64 the user's 64 is held down to 32. The
// default of 16 is no ceiling: a user's file alone may give 64. Under a lock without [ports] the
// answer is 16, though the user says 64.
INSTANTIATE_TEST_SUITE_P(
    Rows, StationConfigPortsMerge,
    ::testing::Values(
        PortsCase{"NeitherFile", std::nullopt, std::nullopt, 16},
        PortsCase{"NeitherSays", QByteArray("[approved]\n"), QByteArray("# nothing\n"), 16},
        PortsCase{"TheSystemFile", QByteArray("[ports]\nhighest=64\n"), std::nullopt, 64},
        PortsCase{"TheUserFileAlone", std::nullopt, QByteArray("[ports]\nhighest=64\n"), 64},
        PortsCase{"TheUserLowers", QByteArray("[ports]\nhighest=64\n"),
                  QByteArray("[ports]\nhighest=8\n"), 8},
        PortsCase{"TheUserCannotLift", QByteArray("[ports]\nhighest=32\n"),
                  QByteArray("[ports]\nhighest=64\n"), 32},
        PortsCase{"ALockedSystemFileIsTheWholeAnswer",
                  QByteArray("[approved]\nlocked=true\n[ports]\nhighest=64\n"),
                  QByteArray("[ports]\nhighest=8\n"), 64},
        PortsCase{"ALockedSystemFileWithoutPorts", QByteArray("[approved]\nlocked=true\n"),
                  QByteArray("[ports]\nhighest=64\n"), 16},
        PortsCase{"ALockedSystemFileNeverReadsABrokenUserFile",
                  QByteArray("[approved]\nlocked=true\n"), QByteArray("[ports]\nhighest=0\n"), 16},
        PortsCase{"ABrokenUserFileStops", QByteArray("[ports]\nhighest=64\n"),
                  QByteArray("[ports]\nhighest=65536\n"), 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
