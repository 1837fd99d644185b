// The station's name and its line store from both station.conf files: a key the system-wide
// file gives holds, the user's file gives the rest, and a locked system-wide file is the whole
// answer.
#include "image/StationConfigLine.h"
#include "platform/error/RunTimeError.h"
#include "tests/support/TempConfigHome.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

// Each row gives the contents of the system-wide and the user's station.conf, and the station and
// database that must come out. The parameterized test writes the files the row has into a
// temporary home, reads them merged through StationConfigLine::Read and compares both values. Two
// plain tests cover a user's file that must throw and a default name that must pass the name
// check.
struct LineCase {
    const char* name;
    // Without a value the file is not written, which is a different case from a file that is there
    // but says nothing.
    std::optional<QByteArray> system;
    std::optional<QByteArray> user;
    // Empty for the host name.
    std::string station;
    std::optional<std::string> database;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

// GoogleTest makes a new fixture object for each row, so each row starts with its own config_.
class StationConfigLineMerge : public ::testing::TestWithParam<LineCase> {
protected:
    TempConfigHome config_;
};

TEST_P(StationConfigLineMerge, GivesTheNameAndStoreOfTheRule) {
    const LineCase& c = GetParam();
    if (c.system) {
        ASSERT_TRUE(TempConfigHome::Write(config_.SystemFile(), *c.system));
    }
    if (c.user) {
        ASSERT_TRUE(TempConfigHome::Write(config_.UserFile(), *c.user));
    }
    const StationConfigLine line = StationConfigLine::Read(config_.BuiltInFile());
    // The host name differs between machines, so the expected default is asked for at run time.
    EXPECT_EQ(line.Station(), c.station.empty() ? StationConfigLine::DefaultStation() : c.station);
    EXPECT_EQ(line.Database(), c.database);
}

// In TheUserFileGivesTheRest the system-wide file gives only a database: service=line holds
// against the user's host=elsewhere, and ST-02 comes from the user. Under the lock the user's
// ST-02 is dropped and the station falls back to the host name.
INSTANTIATE_TEST_SUITE_P(
    Rows, StationConfigLineMerge,
    ::testing::Values(
        LineCase{"NeitherFile", std::nullopt, std::nullopt, "", std::nullopt},
        LineCase{"NeitherSays", QByteArray("[ports]\nhighest=8\n"), QByteArray("[line]\n"), "",
                 std::nullopt},
        LineCase{"TheSystemFile", QByteArray("[line]\nstation=ST-01\ndatabase=service=line\n"),
                 std::nullopt, "ST-01", "service=line"},
        LineCase{"TheUserFileAlone", std::nullopt,
                 QByteArray("[line]\nstation=bench-7\ndatabase=host=db1\n"), "bench-7", "host=db1"},
        LineCase{"TheSystemFileHoldsItsKeys",
                 QByteArray("[line]\nstation=ST-01\ndatabase=service=line\n"),
                 QByteArray("[line]\nstation=mine\ndatabase=host=elsewhere\n"), "ST-01",
                 "service=line"},
        LineCase{"TheUserFileGivesTheRest", QByteArray("[line]\ndatabase=service=line\n"),
                 QByteArray("[line]\nstation=ST-02\ndatabase=host=elsewhere\n"), "ST-02",
                 "service=line"},
        LineCase{"ALockedSystemFileIsTheWholeAnswer",
                 QByteArray("[approved]\nlocked=true\n[line]\ndatabase=service=line\n"),
                 QByteArray("[line]\nstation=ST-02\n"), "", "service=line"},
        LineCase{"ALockedSystemFileNeverReadsABrokenUserFile",
                 QByteArray("[approved]\nlocked=true\n"),
                 QByteArray("[line]\ndatabase=host=db1 password=x\n"), "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A user's file that gives a password stops the programs, as any file that does not read right.
TEST(StationConfigLine, AUserFileWithAPasswordStops) {
    TempConfigHome config;
    ASSERT_TRUE(
        TempConfigHome::Write(config.UserFile(), "[line]\ndatabase=postgresql://st:pw@db1/line\n"));
    try {
        StationConfigLine::Read(config.BuiltInFile());
        FAIL() << "no error";
    } catch (const platform::RunTimeError& error) {
        EXPECT_EQ(error.Description().rfind(config.UserFile() + ": line 2: ", 0), 0u)
            << error.Description();
        EXPECT_EQ(error.Description().find("pw@"), std::string::npos) << error.Description();
    }
}

// The fallback name has to pass the same check as a name somebody writes.
TEST(StationConfigLine, TheHostNameIsAStationsName) {
    EXPECT_EQ(StationConfigLine::StationNameFault(StationConfigLine::DefaultStation()),
              std::nullopt);
}

} // namespace
