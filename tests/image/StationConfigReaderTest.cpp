// station.conf through its reader: what it refuses (with the line and why) and what it takes.
#include "image/StationConfigReader.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string A(64, 'a');
const std::string B = "3f2a" + std::string(60, 'c');
const char* const File = "/etc/ulvo/station.conf";

std::string Utf16Le(const std::string& ascii, bool bom) {
    std::string text = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (const char c : ascii) {
        text += c;
        text += '\0';
    }
    return text;
}

std::string RandomBytes(unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(512, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

std::string ElfFile() {
    // The start of an x86-64 ELF header, then code-like bytes.
    std::string bytes("\x7F"
                      "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x3E\x00",
                      20);
    return bytes + RandomBytes(7);
}

struct ReaderCase {
    const char* name;
    std::string bytes;
    // Either what the file says...
    bool locked = false;
    std::vector<std::pair<std::string, std::string>> approved;
    std::optional<int> highestPort;
    // ...or the line it is refused at and a piece of why.
    int refusedAt = 0;
    const char* why = "";
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

ReaderCase Takes(const char* name, std::string bytes, bool locked,
                 std::vector<std::pair<std::string, std::string>> approved) {
    return ReaderCase{name, std::move(bytes), locked, std::move(approved)};
}

ReaderCase Refuses(const char* name, std::string bytes, int line, const char* why) {
    return ReaderCase{name, std::move(bytes), false, {}, std::nullopt, line, why};
}

ReaderCase TakesHighest(const char* name, std::string bytes, int highestPort) {
    return ReaderCase{name, std::move(bytes), false, {}, highestPort};
}

class StationConfigFiles : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(StationConfigFiles, AreTakenOrRefusedWithTheirLine) {
    const ReaderCase& c = GetParam();
    const StationConfigReader::Result result = StationConfigReader::Read(File, c.bytes);
    ASSERT_NE(result.config.has_value(), result.refusal.has_value());
    if (c.refusedAt != 0) {
        ASSERT_TRUE(result.refusal) << "taken";
        EXPECT_EQ(result.refusal->line, c.refusedAt) << result.refusal->Line();
        EXPECT_NE(result.refusal->reason.find(c.why), std::string::npos) << result.refusal->Line();
        const std::string line = result.refusal->Line();
        EXPECT_EQ(line.rfind(std::string(File) + ": line " + std::to_string(c.refusedAt) + ": ", 0),
                  0u)
            << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        return;
    }
    ASSERT_TRUE(result.config) << result.refusal->Line();
    EXPECT_EQ(result.config->locked, c.locked);
    std::vector<std::pair<std::string, std::string>> approved;
    for (const StationConfig::Entry& entry : result.config->approved) {
        approved.emplace_back(entry.sha256, entry.label);
    }
    EXPECT_EQ(approved, c.approved);
    EXPECT_EQ(result.config->highestPort, c.highestPort);
}

const std::string Good = "[approved]\nlocked=true\n" + A + "=Ulvo 5.01.002\n" + B + "=line 3\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, StationConfigFiles,
    ::testing::Values(
        Refuses("RandomBytes", RandomBytes(1), 1, ""),
        Refuses("RandomBytesWithoutNul", "\x8F\xA0garbage\xC3", 1, "byte 0x8F is not UTF-8"),
        Refuses("ElfBinary", ElfFile(), 1, "a control character (0x7F)"),
        Refuses("Utf16WithByteOrderMark", Utf16Le(Good, true), 1, "UTF-16 text"),
        Refuses("Utf16WithoutByteOrderMark", Utf16Le(Good, false), 1, "a NUL byte"),
        Refuses("InvalidUtf8OnALaterLine", "[approved]\n# caf\xE9\n", 2, "byte 0xE9 is not UTF-8"),
        Refuses("OverlongUtf8", "[approved]\n" + A + "=\xC0\xAF\n", 2, "not UTF-8"),
        Refuses("AControlCharacter", "[approved]\n" + A + "=Ulvo\x1B[2J\n", 2,
                "a control character (0x1B)"),
        Refuses("ACarriageReturnAlone", "[approved]\rlocked=true\r", 1,
                "a control character (0x0D)"),
        Refuses("SectionInCapitals", "[Approved]\nlocked=true\n" + A + "=a\n", 1,
                "unknown section [Approved]; did you mean [approved]? (names are matched "
                "exactly, case included)"),
        Refuses("SectionMisspelt", "# the line's lock\n[aproved]\nlocked=true\n", 2,
                "unknown section [aproved]: the known sections are [approved]"),
        Refuses("AnotherSection", "[approved]\n" + A + "=a\n[slots]\nCOM1=x\n", 3,
                "unknown section [slots]"),
        Refuses("KeyInCapitals", "[approved]\nLocked=true\n", 2,
                "key approved/Locked: unknown key; did you mean \"locked\"?"),
        Refuses("UnknownKey", "[approved]\nlocked=true\nlabel=x\n", 3,
                "key approved/label: not a SHA-256"),
        Refuses("ShortHash", "[approved]\nlocked=true\n3f2a=short\n", 3,
                "key approved/3f2a: not a SHA-256"),
        Refuses("UpperCaseHash", "[approved]\n" + std::string(64, 'A') + "=x\n", 2, "lower case"),
        Refuses("LockThatIsNeitherYesNorNo", "[approved]\nlocked=ture\n", 2,
                "key approved/locked: \"ture\" is neither true nor false"),
        Refuses("KeyOutsideAnySection", "locked=true\n[approved]\n", 1,
                "put it under its section ([approved])"),
        Refuses("ADuplicateKeyWithAnotherValue", "[approved]\nlocked=true\n\nlocked=false\n", 4,
                "key approved/locked is given twice with different values (line 2 gave it "
                "first)"),
        Refuses("ADuplicateHashWithAnotherLabel", "[approved]\n" + A + "=a\n" + A + "=b\n", 3,
                "is given twice"),
        Refuses("ALineThatIsNoKeyValue", "[approved]\nlocked true\n", 2,
                "\"locked true\" is neither a [section], a key=value nor a comment"),
        Refuses("AnUnclosedSection", "[approved\n", 1, "a section line is a name in brackets"),
        Refuses("AKeyless", "[approved]\n=x\n", 2, "without its key"),
        Refuses("ACommentAfterTheSection", "[approved] # the lock\n", 1,
                "a section line is a name in brackets"),
        Takes("AGoodFile", Good, true, {{A, "Ulvo 5.01.002"}, {B, "line 3"}}),
        Takes("CommentsAndBlankLines",
              "# the line's lock\n; kept by the administrator\n\n[approved]\n   \n  # " + A +
                  "=not this\nlocked=false\n\t\n" + B + " = spaced \n",
              false, {{B, "spaced"}}),
        Takes("CrLfLineEnds", "[approved]\r\nlocked=yes\r\n" + A + "=a\r\n", true, {{A, "a"}}),
        Takes("AByteOrderMark", "\xEF\xBB\xBF[approved]\nlocked=1\n", true, {}),
        Takes("EmptyFile", "", false, {}), Takes("ByteOrderMarkAlone", "\xEF\xBB\xBF", false, {}),
        Takes("NoLineEndAtTheEnd", "[approved]\n" + A + "=a", false, {{A, "a"}}),
        Takes("TheSameValueTwice",
              "[approved]\nlocked=true\n" + A + "=a\nlocked=true\n" + A + "=a\n", true, {{A, "a"}}),
        Takes("TheSectionTwice", "[approved]\n" + A + "=a\n[approved]\n" + B + "=b\n", false,
              {{A, "a"}, {B, "b"}}),
        Refuses("HighestPortZero", "[ports]\nhighest=0\n", 2,
                "key ports/highest: \"0\" is not a number from 1 to 255"),
        Refuses("HighestPortPastTheMost", "[ports]\nhighest=256\n", 2,
                "\"256\" is not a number from 1 to 255"),
        Refuses("HighestPortFarPastTheMost", "[ports]\nhighest=99999999999\n", 2,
                "is not a number from 1 to 255"),
        Refuses("HighestPortNegative", "[ports]\nhighest=-64\n", 2, "is not a number"),
        Refuses("HighestPortWithALeadingZero", "[ports]\nhighest=064\n", 2, "is not a number"),
        Refuses("HighestPortAsAComName", "[ports]\nhighest=COM64\n", 2, "is not a number"),
        Refuses("HighestPortEmpty", "[ports]\nhighest=\n", 2, "is not a number"),
        Refuses("HighestPortInCapitals", "[ports]\nHighest=64\n", 2,
                "key ports/Highest: unknown key; did you mean \"highest\"?"),
        Refuses("AnotherKeyInPorts", "[ports]\nlowest=1\n", 2, "key ports/lowest: unknown key"),
        Refuses("HighestPortTwiceWithAnotherValue", "[ports]\nhighest=64\nhighest=32\n", 3,
                "is given twice with different values"),
        Refuses("HighestOutsideAnySection", "highest=64\n[ports]\n", 1,
                "put it under its section ([ports])"),
        Refuses("ALockedInPorts", "[ports]\nlocked=true\n", 2, "key ports/locked: unknown key"),
        Refuses("SectionPortsInCapitals", "[Ports]\nhighest=64\n", 1, "did you mean [ports]?"),
        Refuses("AnUnknownKeyOutsideAnySection", "label=x\n", 1,
                "put it under its section (one of [approved], [ports])"),
        TakesHighest("HighestPort", "[ports]\nhighest=64\n", 64),
        TakesHighest("HighestPortOne", "[ports]\n highest = 1 \n", 1),
        TakesHighest("HighestPortTheMost", "[ports]\nhighest=255\n", 255),
        TakesHighest("HighestPortBesideApproved",
                     "[approved]\n[ports]\nhighest=32\nhighest=32\n[approved]\n", 32),
        Takes("ALabelWithEqualsCommaAndUtf8", "[approved]\n" + A + "=Ulvo 5.02, Linie 3 = ✓\n",
              false, {{A, "Ulvo 5.02, Linie 3 = ✓"}})),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal quotes what it refuses, but a line of garbage stays one short line.
TEST(StationConfigReader, ALongNameIsCutInTheRefusal) {
    const std::string name(5000, 'x');
    const StationConfigReader::Result result = StationConfigReader::Read(File, "[" + name + "]\n");
    ASSERT_TRUE(result.refusal);
    EXPECT_LT(result.refusal->Line().size(), 300u) << result.refusal->Line();
    EXPECT_NE(result.refusal->reason.find("[" + std::string(40, 'x') + "...]"), std::string::npos)
        << result.refusal->Line();
}

} // namespace
