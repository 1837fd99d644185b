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

// Feeds whole station.conf texts as bytes to StationConfigReader::Read and checks what comes back,
// with no file on disk. Small builders make the rows: some must be taken with exact values, the
// others refused at a given line for a given reason. One parameterized test runs them all,
// choosing its path by whether the row names a refusal line. A last test checks that a very long
// name is shortened in the message. The constants here are shared by the rows, and this one is a
// well-formed hash key of 64 lower-case hex digits.
const std::string A(64, 'a');
// Also 64 digits, 4 and 60, and different from A, so that a file can hold two entries. Its start,
// 3f2a, is the whole key in the ShortHash row.
const std::string B = "3f2a" + std::string(60, 'c');
// Handed to Read as the path and expected back at the start of each refusal; the test never opens
// it.
const char* const File = "/etc/ulvo/station.conf";

// Works for ASCII only: each character becomes its own byte and a zero high byte, so "[a" gives 5B
// 00 61 00. Without the mark, the first thing wrong in such a text is therefore the NUL at its
// second byte.
std::string Utf16Le(const std::string& ascii, bool bom) {
    // The mark is FF FE, the little-endian order.
    std::string text = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (const char c : ascii) {
        text += c;
        text += '\0';
    }
    return text;
}

// The standard fixes the sequence of mt19937, so a seed gives the same 512 bytes on each platform
// and a failing row can be repeated.
std::string RandomBytes(unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(512, '\0');
    for (char& byte : bytes) {
        // Keeps the low 8 bits of each 32-bit number, so a byte can take any value, NUL and line
        // feed included.
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// The length of 20 is passed because the header holds NULs; without it the string would end after
// its seventh byte. The literal is split after \x7F since E is a hex digit and would be read as
// part of the escape.
std::string ElfFile() {
    // The start of an x86-64 ELF header, then code-like bytes.
    std::string bytes("\x7F"
                      "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x3E\x00",
                      20);
    // The row expects the refusal at the very first byte, 0x7F, so the random tail does not decide
    // the result.
    return bytes + RandomBytes(7);
}

// A row describes one outcome. Lines count from 1, so a refusedAt of 0 means the file must be
// taken, and then the value fields are compared; otherwise only refusedAt and why count. The
// defaults describe a file that says nothing, which lets each builder set just the fields it is
// about.
struct ReaderCase {
    const char* name = "";
    std::string bytes;
    // Either what the file says...
    bool locked = false;
    // Hash and label, in the order the file gives them; an entry repeated with the same label is
    // expected once.
    std::vector<std::pair<std::string, std::string>> approved;
    // Empty when the file gives no highest=. The reader leaves it so and puts no default in its
    // place.
    std::optional<int> highestPort;
    // ...or the line it is refused at and a piece of why.
    int refusedAt = 0;
    // A part of the reason is enough. The empty text is found in any reason, so such a row checks
    // the line alone.
    const char* why = "";
    // What [line] says, when the file is taken.
    std::optional<std::string> station;
    // The connection text exactly as written, quotes included, with only the spaces around the
    // value gone.
    std::optional<std::string> database;
};

// Keeps a failure readable: the row's name is printed, not the struct's bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

// Port, station and database stay empty in the row, so the test also proves that a file with only
// [approved] sets none of them.
ReaderCase Takes(const char* name, std::string bytes, bool locked,
                 std::vector<std::pair<std::string, std::string>> approved) {
    ReaderCase c;
    c.name = name;
    c.bytes = std::move(bytes);
    c.locked = locked;
    c.approved = std::move(approved);
    return c;
}

// The line must be 1 or more: with 0 the test would treat the row as a file to be taken.
ReaderCase Refuses(const char* name, std::string bytes, int line, const char* why) {
    ReaderCase c;
    c.name = name;
    c.bytes = std::move(bytes);
    c.refusedAt = line;
    c.why = why;
    return c;
}

// Either value may be std::nullopt for a key the file leaves out. The row also expects no lock and
// no approved entries.
ReaderCase TakesLine(const char* name, std::string bytes, std::optional<std::string> station,
                     std::optional<std::string> database) {
    ReaderCase c;
    c.name = name;
    c.bytes = std::move(bytes);
    c.station = std::move(station);
    c.database = std::move(database);
    return c;
}

// A password the file holds is refused, and never shown in the refusal: the line is printed.
const char* const Secret = "s3cr3t";

// For a file whose [ports] section is taken; everything else is expected to be unset, even where
// an empty [approved] stands beside it.
ReaderCase TakesHighest(const char* name, std::string bytes, int highestPort) {
    ReaderCase c;
    c.name = name;
    c.bytes = std::move(bytes);
    c.highestPort = highestPort;
    return c;
}

// Needs no members, as the reader gets its bytes straight from the row.
class StationConfigFiles : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(StationConfigFiles, AreTakenOrRefusedWithTheirLine) {
    const ReaderCase& c = GetParam();
    const StationConfigReader::Result result = StationConfigReader::Read(File, c.bytes);
    // Exactly one of the two must be set. The rest of the test relies on this when it reads one
    // after finding the other absent.
    ASSERT_NE(result.config.has_value(), result.refusal.has_value());
    if (c.refusedAt != 0) {
        ASSERT_TRUE(result.refusal) << "taken";
        EXPECT_EQ(result.refusal->line, c.refusedAt) << result.refusal->Line();
        EXPECT_NE(result.refusal->reason.find(c.why), std::string::npos) << result.refusal->Line();
        const std::string line = result.refusal->Line();
        EXPECT_EQ(line.rfind(std::string(File) + ": line " + std::to_string(c.refusedAt) + ": ", 0),
                  0u)
            << line;
        // A refusal has to stay one line even when the text it quotes is garbage.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        // Checked for each refused row, though it bites only in those that put Secret into their
        // bytes, such as the open quote after password=.
        EXPECT_EQ(line.find(Secret), std::string::npos) << line;
        // A refused file has no config, so the comparisons below would read an empty optional.
        return;
    }
    // The message is built only when the check fails, and then the refusal is there, since exactly
    // one of the two is set.
    ASSERT_TRUE(result.config) << result.refusal->Line();
    EXPECT_EQ(result.config->locked, c.locked);
    // Copied into the row's own type, so that one comparison covers hashes, labels, their order
    // and their number.
    std::vector<std::pair<std::string, std::string>> approved;
    for (const StationConfig::Entry& entry : result.config->approved) {
        approved.emplace_back(entry.sha256, entry.label);
    }
    EXPECT_EQ(approved, c.approved);
    // Comparing optionals also catches a value that should be absent: a row without a port fails
    // if the reader fills one in.
    EXPECT_EQ(result.config->highestPort, c.highestPort);
    EXPECT_EQ(result.config->lineStation, c.station);
    EXPECT_EQ(result.config->lineDatabase, c.database);
}

// Stands after A and B because objects in one source file are initialized in the order they are
// written. It is pure ASCII, which Utf16Le needs.
const std::string Good = "[approved]\nlocked=true\n" + A + "=Ulvo 5.01.002\n" + B + "=line 3\n";

// Many rows come in pairs around a limit. The port 255 is taken and 256 refused, and 99999999999,
// too large for 32 bits, must be refused and not wrap round to something valid. A repeated key is
// taken when its value is the same and refused when it differs. In the URI row p%61ssword is
// password once %61 is decoded to a, so the check has to see the decoded name. The last argument
// turns names into test names, so they must be unique and use only letters, digits and
// underscores.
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
                "put it under its section (one of [approved], [ports], [line])"),
        TakesHighest("HighestPort", "[ports]\nhighest=64\n", 64),
        TakesHighest("HighestPortOne", "[ports]\n highest = 1 \n", 1),
        TakesHighest("HighestPortTheMost", "[ports]\nhighest=255\n", 255),
        TakesHighest("HighestPortBesideApproved",
                     "[approved]\n[ports]\nhighest=32\nhighest=32\n[approved]\n", 32),
        Takes("ALabelWithEqualsCommaAndUtf8", "[approved]\n" + A + "=Ulvo 5.02, Linie 3 = ✓\n",
              false, {{A, "Ulvo 5.02, Linie 3 = ✓"}}),
        TakesLine("LineStationAndDatabase",
                  "[line]\nstation = ST-01 \ndatabase=host=db1 dbname=line user=station\n", "ST-01",
                  "host=db1 dbname=line user=station"),
        TakesLine("LineStationInUtf8AtTheMost",
                  "[line]\nstation=Linie-3 Prüfplatz ✓" + std::string(40, 'x') + "\n",
                  "Linie-3 Prüfplatz ✓" + std::string(40, 'x'), std::nullopt),
        TakesLine("LineDatabaseAsAUriWithoutPassword",
                  "[line]\ndatabase=postgresql://station@db1:5432,db2/line?sslmode=require\n",
                  std::nullopt, "postgresql://station@db1:5432,db2/line?sslmode=require"),
        TakesLine("LineDatabaseNamingAService", "[line]\ndatabase=service=line\n", std::nullopt,
                  "service=line"),
        TakesLine("LineDatabaseWithAQuotedValue",
                  "[line]\ndatabase=host=db1 options='-c search_path=ulvo' dbname=line\n",
                  std::nullopt, "host=db1 options='-c search_path=ulvo' dbname=line"),
        TakesLine("LineDatabaseWithAPassFile",
                  "[line]\ndatabase=host=db1 passfile=/etc/ulvo/pgpass\n", std::nullopt,
                  "host=db1 passfile=/etc/ulvo/pgpass"),
        Refuses("LineStationEmpty", "[line]\nstation=\n", 2,
                "key line/station: \"\" is not a station's name: a station's name is not empty"),
        Refuses("LineStationTooLong", "[line]\nstation=" + std::string(65, 'x') + "\n", 2,
                "is at most 64 bytes long"),
        Refuses("LineStationInCapitals", "[line]\nStation=ST-01\n", 2,
                "key line/Station: unknown key; did you mean \"station\"?"),
        Refuses("LineUnknownKey", "[line]\nname=ST-01\n", 2,
                "key line/name: unknown key: [line] takes station"),
        Refuses("LineStationTwiceWithAnotherValue", "[line]\nstation=ST-01\nstation=ST-02\n", 3,
                "is given twice with different values"),
        Refuses("LineDatabaseEmpty", "[line]\ndatabase=\n", 2, "or leave the key out"),
        Refuses("LineDatabaseWithAPassword",
                std::string("[line]\ndatabase=host=db1 password=") + Secret + " dbname=line\n", 2,
                "key line/database: a password is never written in station.conf: put it in "
                "~/.pgpass (libpq's password file) or in a service of ~/.pg_service.conf"),
        Refuses("LineDatabaseWithAQuotedPassword",
                std::string("[line]\ndatabase=host=db1 password = 'a b ") + Secret + "'\n", 2,
                "gives one as password="),
        Refuses("LineDatabaseWithAPasswordInItsDbname",
                std::string("[line]\ndatabase=dbname='host=db1 password=") + Secret + "'\n", 2,
                "gives one as password="),
        Refuses("LineDatabaseUriWithUserAndPassword",
                std::string("[line]\ndatabase=postgresql://station:") + Secret + "@db1/line\n", 2,
                "gives one as user:password@"),
        Refuses("LineDatabaseUriWithAnEmptyPassword",
                "[line]\ndatabase=postgres://station:@db1/line\n", 2, "user:password@"),
        Refuses("LineDatabaseUriWithAPasswordParameter",
                std::string("[line]\ndatabase=postgresql://db1/line?sslmode=require&p%61ssword=") +
                    Secret + "\n",
                2, "gives one as ?password="),
        Refuses("LineDatabaseThatLibpqCannotRead", "[line]\ndatabase=host db1\n", 2,
                "has no \"=\" after it"),
        Refuses("LineDatabaseWithAnOpenQuote",
                std::string("[line]\ndatabase=host=db1 password='") + Secret + "\n", 2,
                "opens a quote it never closes"),
        Refuses("SectionLineInCapitals", "[Line]\nstation=ST-01\n", 1, "did you mean [line]?")),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal quotes what it refuses, but a line of garbage stays one short line.
TEST(StationConfigReader, ALongNameIsCutInTheRefusal) {
    // Far above the 300 bytes allowed for the whole message, so quoting the name in full cannot
    // pass.
    const std::string name(5000, 'x');
    // The brackets are closed, so this is a proper section line with an unknown name, and the
    // refusal quotes that name.
    const StationConfigReader::Result result = StationConfigReader::Read(File, "[" + name + "]\n");
    ASSERT_TRUE(result.refusal);
    EXPECT_LT(result.refusal->Line().size(), 300u) << result.refusal->Line();
    // 40 characters are kept, then three dots, and the closing bracket still follows. A cut of the
    // finished message would lose that bracket.
    EXPECT_NE(result.refusal->reason.find("[" + std::string(40, 'x') + "...]"), std::string::npos)
        << result.refusal->Line();
}

} // namespace
