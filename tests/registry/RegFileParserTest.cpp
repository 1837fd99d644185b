// The registry file parser on its own: text in, operations with their line numbers out.
#include "registry/RegFileParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = RegFileOperation::Kind;

// One operation as a line of text, so a row reads like the file it comes from.
std::string Show(const RegFileOperation& op) {
    // The cast below indexes this table with the enum's integer value, so the labels must stand in
    // the numeric order of Kind. A kind inserted in the middle needs its label at the same place,
    // or the later ones print under the wrong word.
    static const char* const Names[] = {"key",   "delete-key", "broken-key",  "text",
                                        "bytes", "number",     "delete-value"};
    std::string s =
        std::to_string(op.line) + " " + Names[static_cast<int>(op.kind)] + " [" + op.keyPath + "]";
    if (!op.keyClosed) {
        s += " unclosed";
    }
    switch (op.kind) {
    case Kind::SetText:
    case Kind::SetBytes:
        s += " " + op.name + "=" + op.data;
        break;
    case Kind::SetNumber:
        // A number that does not fit is shown by its flag alone, so a row never depends on what
        // the number field holds then.
        s += " " + op.name + "=" + (op.fits ? std::to_string(op.number) : "too big");
        break;
    case Kind::DeleteValue:
        s += " " + op.name;
        break;
    default:
        break;
    }
    return s;
}

struct ParseCase {
    const char* name;
    std::string text;
    bool header;
    std::vector<std::string> operations;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failures instead of the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class RegFileParserTest : public ::testing::TestWithParam<ParseCase> {};

// The lists are compared whole, so a missing, extra or misplaced operation fails the row just as a
// wrong line number does.
TEST_P(RegFileParserTest, Operations) {
    const RegFileContent content = ParseRegFile(GetParam().text);
    EXPECT_EQ(content.header, GetParam().header);
    std::vector<std::string> shown;
    for (const RegFileOperation& op : content.operations) {
        shown.push_back(Show(op));
    }
    EXPECT_EQ(shown, GetParam().operations);
}

const std::string Head = "REGEDIT4\r\n\r\n";

const ParseCase Cases[] = {
    {"Empty", "", false, {}},
    {"LfLineEnds", "REGEDIT4\n\n[HKCU\\A]\n\"a\"=\"1\"\n", false, {}},
    {"HeaderOnlyWithoutLineEnd", "REGEDIT4", true, {}},
    {"EveryKindWithItsLine",
     Head + "[HKCU\\A]\r\n\"t\"=\"x=y\"\r\n\"b\"=HEX:0a,ff\r\n\"n\"=dword:1F\r\n\"d\"=-\r\n"
            "[-HKCU\\B]\r\n",
     true,
     {"3 key [HKCU\\A]", "4 text [HKCU\\A] t=x=y", "5 bytes [HKCU\\A] b=0a ff",
      "6 number [HKCU\\A] n=31", "7 delete-value [HKCU\\A] d", "8 delete-key [HKCU\\B]"}},
    {"ValueLinesOutsideABlockAreNotRead",
     "REGEDIT4\r\n\"early\"=\"1\"\r\n[-HKCU\\Gone]\r\n\"late\"=\"2\"\r\n[HKCU\\A]\r\n",
     true,
     {"3 delete-key [HKCU\\Gone]", "5 key [HKCU\\A]"}},
    // The block ends at a line that is "[" once quotes go and then blanks; that line is no key
    // line, since a key line is trimmed first and then loses its quotes.
    {"LineThatEndsABlockWithoutOpeningOne",
     Head + "[HKCU\\A]\r\n\"a\"=\"1\"\r\n\" [x]\r\n\"b\"=\"2\"\r\n[HKCU\\C]\r\n\"c\"=\"3\"\r\n",
     true,
     {"3 key [HKCU\\A]", "4 text [HKCU\\A] a=1", "7 key [HKCU\\C]", "8 text [HKCU\\C] c=3"}},
    {"UnnamedEmptyTextIsSetThenDeleted",
     Head + "[HKCU\\A]\r\n@=\"\"\r\n\"@\"=-\r\n",
     true,
     {"3 key [HKCU\\A]", "4 text [HKCU\\A] @=", "4 delete-value [HKCU\\A] ",
      "5 delete-value [HKCU\\A] @"}},
    {"NumbersBeyond32BitsAreMarked",
     Head + "[HKCU\\A]\r\n\"big\"=dword:100000000\r\n\"ok\"=dword:000000000A\r\n\"g\"=dword:\r\n",
     true,
     {"3 key [HKCU\\A]", "4 number [HKCU\\A] big=too big", "5 number [HKCU\\A] ok=10",
      "6 number [HKCU\\A] g=0"}},
    {"BrokenKeyLineEndsTheFile",
     Head + "[HKCU\\A]\r\n\"a\"=\"1\"\r\n[\r\n[HKCU\\B]\r\n",
     true,
     {"3 key [HKCU\\A]", "4 text [HKCU\\A] a=1", "5 broken-key []"}},
    {"UnclosedKeyLineDropsItsLastCharacter",
     Head + "[HKCU\\Abc\r\n",
     true,
     {"3 key [HKCU\\Ab] unclosed"}},
    {"CommentsAndLinesWithoutEqualsAreSkipped",
     Head + "[HKCU\\A]\r\n; \"c\"=\"comment\"\r\nno equals sign\r\n  \"s\" = \" x \"  \r\n",
     true,
     {"3 key [HKCU\\A]", "6 text [HKCU\\A] s =  x"}},
};

INSTANTIATE_TEST_SUITE_P(Files, RegFileParserTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once, so a new row needs a unique name without
                             // blanks.
                             return std::string(info.param.name);
                         });

} // namespace
