// The house rules of docs/architecture.md on the checkout itself: no product file of 450 lines or
// more, nothing below the window's floor that includes or links Qt Widgets, and old-style,
// type-prefixed names only on the system's outer face. Product files are everything outside
// tests/, bench/ and fuzz/ (and a build tree inside the checkout).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t LineLimit = 450;

const fs::path Root = ULVO_SOURCE_DIR;

// The folders that are no product: their files may be as long as they need, and tests spell
// words such as `byPath` that only look like old-style names.
const std::set<std::string> NotProduct{"tests", "bench", "fuzz"};

// The outer face (docs/architecture.md, "Naming"): in these files every name keeps the spelling
// it has there, type prefix and all (the window's controls and its registry, port and
// image; TComm and its members; clsRegistryAccess and its members; the timer library's exports).
const std::set<std::string> OuterFaceFiles{
    "window/BootLoader.h",
    "window/BootLoader.cpp",
    "link/TComm.h",
    "link/TComm.cpp",
    "link/TCommReceive.cpp",
    "registry/clsRegistryAccess.h",
    "registry/clsRegistryAccess.cpp",
    "registry/clsRegistryAccessFiles.cpp",
    "registry/clsRegistryAccessListing.cpp",
};

// Outer-face names that other files use as they are.
const std::set<std::string> OuterFaceNames{"clsRegistryAccess"};

// Single names elsewhere: the download's cancel request, which the window's "Cancel Send" sets;
// the serial control's SThreshold property, whose leading S is the send threshold's, no prefix.
const std::set<std::pair<std::string, std::string>> OuterFaceNamesIn{
    {"download/DownloadSequence.h", "bCancel"},
    {"download/DownloadSequence.cpp", "bCancel"},
    {"platform/serial/CommControl.h", "sThreshold_"},
    {"platform/serial/CommControl.cpp", "sThreshold_"},
};

// A type prefix (object, long, byte array, boolean, string, integer, number, and the controls'
// combo box, command button, list, check box, label, text box and class) before a capital and a
// small letter: `oComm`, `lPosition`, `abBlock`, `cmdSendFile`.
const std::regex OldStyleName{"^(o|l|ab|b|s|i|n|str|cbo|cmd|lst|chk|lbl|txt|cls)[A-Z][a-z].*"};

std::string Relative(const fs::path& file) {
    return file.lexically_relative(Root).generic_string();
}

bool IsSource(const fs::path& file) {
    return file.extension() == ".cpp" || file.extension() == ".h";
}

// A build tree configured inside the checkout holds generated sources of its own.
bool IsBuildTree(const fs::path& folder) {
    return fs::exists(folder / "CMakeCache.txt");
}

std::vector<fs::path> SourcesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && IsBuildTree(it->path())) {
            it.disable_recursion_pending();
        } else if (it->is_regular_file() && IsSource(it->path())) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<fs::path> ProductSources() {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(Root)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory() || name.front() == '.' || NotProduct.count(name) != 0 ||
            IsBuildTree(entry.path())) {
            continue;
        }
        const std::vector<fs::path> more = SourcesUnder(entry.path());
        files.insert(files.end(), more.begin(), more.end());
    }
    return files;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The code of a C++ file with its comments, string and character literals blanked out, so only
// names the code declares or uses remain; line feeds stay where they were.
std::string CodeOnly(const std::string& text) {
    std::string code = text;
    std::size_t i = 0;
    const auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < code.size(); ++k) {
            if (code[k] != '\n') {
                code[k] = ' ';
            }
        }
    };
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '/' && next == '/') {
            const std::size_t end = text.find('\n', i);
            blank(i, end == std::string::npos ? text.size() : end);
            i = end == std::string::npos ? text.size() : end;
        } else if (c == '/' && next == '*') {
            const std::size_t end = text.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
            blank(i, stop);
            i = stop;
        } else if (c == 'R' && next == '"' &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) ||
                                text[i - 1] == '_'))) {
            const std::size_t open = text.find('(', i + 2);
            const std::string close = ")" + text.substr(i + 2, open - (i + 2)) + "\"";
            const std::size_t end = text.find(close, open);
            const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
            blank(i, stop);
            i = stop;
        } else if (c == '"' ||
                   (c == '\'' &&
                    (i == 0 || !std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
            // A quote after a digit is a digit separator (1'000), not a character literal.
            std::size_t k = i + 1;
            while (k < text.size() && text[k] != c && text[k] != '\n') {
                k += text[k] == '\\' ? 2 : 1;
            }
            blank(i, k + 1);
            i = k + 1;
        } else {
            ++i;
        }
    }
    return code;
}

// Each name in the code, once, with the first line it is on.
std::vector<std::pair<std::string, int>> NamesIn(const std::string& code) {
    std::vector<std::pair<std::string, int>> names;
    std::set<std::string> seen;
    int line = 1;
    for (std::size_t i = 0; i < code.size();) {
        const auto c = static_cast<unsigned char>(code[i]);
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isalpha(c) || c == '_') {
            std::size_t end = i;
            while (end < code.size() &&
                   (std::isalnum(static_cast<unsigned char>(code[end])) || code[end] == '_')) {
                ++end;
            }
            std::string name = code.substr(i, end - i);
            if (seen.insert(name).second) {
                names.emplace_back(std::move(name), line);
            }
            i = end;
        } else if (std::isdigit(c)) {
            // A number's suffix or hex digits are no name (0xA0, 100ms).
            while (i < code.size() && (std::isalnum(static_cast<unsigned char>(code[i])) ||
                                       code[i] == '.' || code[i] == '\'')) {
                ++i;
            }
        } else {
            ++i;
        }
    }
    return names;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

TEST(HouseRules, NoProductFileReachesTheLineLimit) {
    std::vector<std::string> tooLong;
    for (const fs::path& file : ProductSources()) {
        const std::string text = ReadAll(file);
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        if (lines >= LineLimit) {
            tooLong.push_back(Relative(file) + ": " + std::to_string(lines) + " lines");
        }
    }
    EXPECT_TRUE(tooLong.empty()) << "product files of " << LineLimit
                                 << " lines or more (a file that long holds two jobs):"
                                 << Joined(tooLong);
}

TEST(HouseRules, NoFloorBelowTheWindowIncludesQtWidgets) {
    std::set<std::string> widgetHeaders;
    for (const fs::directory_entry& entry : fs::directory_iterator(ULVO_WIDGET_HEADERS)) {
        widgetHeaders.insert(entry.path().filename().string());
    }
    ASSERT_GT(widgetHeaders.count("QWidget"), 0u)
        << "no Qt Widgets headers in " << ULVO_WIDGET_HEADERS;
    const std::regex include{R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])"};
    std::vector<std::string> found;
    for (const std::string& floor : Words(ULVO_NO_WIDGET_FLOORS)) {
        if (!fs::is_directory(Root / floor)) {
            continue;
        }
        for (const fs::path& file : SourcesUnder(Root / floor)) {
            std::istringstream in(ReadAll(file));
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                std::smatch match;
                if (!std::regex_search(line, match, include)) {
                    continue;
                }
                std::string header = match[1].str();
                if (header.rfind("QtWidgets/", 0) == 0) {
                    header = header.substr(std::string("QtWidgets/").size());
                }
                if (widgetHeaders.count(header) != 0) {
                    found.push_back(Relative(file) + ":" + std::to_string(number) + ": includes " +
                                    match[1].str());
                }
            }
        }
    }
    EXPECT_TRUE(found.empty()) << "Qt Widgets headers below the window's floor:" << Joined(found);
}

TEST(HouseRules, NoFloorBelowTheWindowLinksQtWidgets) {
    const std::string links = ReadAll(ULVO_WIDGET_LINKS);
    EXPECT_TRUE(links.empty()) << "targets below the window's floor that link Qt Widgets:\n"
                               << links;
}

TEST(HouseRules, OldStyleNamesOnlyOnTheOuterFace) {
    std::vector<std::string> found;
    for (const fs::path& file : ProductSources()) {
        const std::string relative = Relative(file);
        if (OuterFaceFiles.count(relative) != 0) {
            continue;
        }
        for (const auto& [name, line] : NamesIn(CodeOnly(ReadAll(file)))) {
            if (std::regex_match(name, OldStyleName) && OuterFaceNames.count(name) == 0 &&
                OuterFaceNamesIn.count({relative, name}) == 0) {
                found.push_back(relative + ":" + std::to_string(line) + ": " + name);
            }
        }
    }
    EXPECT_TRUE(found.empty())
        << "type-prefixed names outside the outer face (docs/architecture.md, \"Naming\"):"
        << Joined(found);
}

// The name check reads code, not what the code says in its texts and comments.
TEST(HouseRules, NamesAreReadFromCodeOnly) {
    const std::string text = "int lPosition = 0; // oComm\n"
                             "const char* s = \"\\nReinstall \\\" bDone\";\n"
                             "auto raw = R\"x(sPath \")x\"; /* abBlock\n iPort */ int n = 1'000;\n"
                             "char q = '\"'; bool bCancel;\n";
    std::vector<std::string> names;
    for (const auto& [name, line] : NamesIn(CodeOnly(text))) {
        if (std::regex_match(name, OldStyleName)) {
            names.push_back(name + "@" + std::to_string(line));
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"lPosition@1", "bCancel@5"}));
}

} // namespace
