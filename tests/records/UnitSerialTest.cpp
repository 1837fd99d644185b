// What the tool, the worker and the records take as a unit's serial number: printable text of at
// most 64 characters (not bytes), and a refusal that names the port without repeating the text.
#include "records/UnitSerial.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct UnitRow {
    const char* name;
    std::string unit;
    const char* problem; // a part of the refusal; empty when the unit is taken
};

class UnitSerialRows : public ::testing::TestWithParam<UnitRow> {};

TEST_P(UnitSerialRows, TakenOrRefusedWithOneLine) {
    const UnitRow& row = GetParam();
    const std::optional<std::string> problem = UnitSerial::Problem("COM3", row.unit);
    if (std::string(row.problem).empty()) {
        EXPECT_FALSE(problem.has_value()) << *problem;
        return;
    }
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(row.problem), std::string::npos) << *problem;
    EXPECT_EQ(problem->rfind("the unit for COM3 ", 0), 0u) << *problem;
    // One printable line: the refused text is not echoed to a terminal.
    for (const char c : *problem) {
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << *problem;
    }
    EXPECT_EQ(problem->find(row.unit), std::string::npos) << *problem;
}

std::string Repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnitSerialRows,
    ::testing::Values(UnitRow{"Label", "SN-0042", ""},
                      UnitRow{"WithSpacesAndEquals", "Lot 7 / A=B", ""},
                      UnitRow{"SixtyFourCharacters", std::string(64, 'x'), ""},
                      // Counted in characters: 64 two-byte letters are 128 bytes and still a unit.
                      UnitRow{"SixtyFourLettersOfTwoBytes", Repeat("\xc3\xa9", 64), ""},
                      UnitRow{"SixtyFiveCharacters", std::string(65, 'x'), "has 65 characters"},
                      UnitRow{"SixtyFiveLettersOfTwoBytes", Repeat("\xc3\xa9", 65),
                              "has 65 characters"},
                      UnitRow{"Escape", "SN\x1b[2J", "control character"},
                      UnitRow{"LineFeed", "SN-1\nCOM4: completed", "control character"},
                      UnitRow{"Tab", "SN\t1", "control character"},
                      UnitRow{"Delete", "SN\x7f", "control character"},
                      UnitRow{"C1Control", "SN\u009b2J", "control character"},
                      UnitRow{"LineSeparator", "SN\u20281", "control character"},
                      UnitRow{"NotUtf8", "SN\xff", "not UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
