// The pages a reader follows, checked as a reader uses them: every shell block a page tells them
// to paste runs as written, each heading's blocks in one shell of their own; every block, run or
// not, is one that cannot reach the machine's own serial lines; every relative link leads to a
// file and heading that are there.
#include "tests/docs/DocSessions.h"
#include "tests/docs/PastedShell.h"
#include "tests/support/TempConfigHome.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A whole walkthrough with its slowest download (a controller that refuses a block takes 15 s
// to give up) fits many times over; this only ends a block that hangs.
constexpr std::chrono::seconds BlockCeiling{300};

const std::string Root = ULVO_SOURCE_DIR;

std::string Tail(const std::string& text, std::size_t lines) {
    std::size_t start = text.size();
    for (std::size_t n = 0; n <= lines && start > 0; ++n) {
        const std::size_t newline = text.rfind('\n', start - 1);
        if (newline == std::string::npos) {
            return text;
        }
        start = newline;
    }
    return start < text.size() && text[start] == '\n' ? text.substr(start + 1) : text;
}

std::vector<std::string> OutputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string RowName(const testing::TestParamInfo<DocSession>& info) {
    return info.param.name;
}

std::vector<DocSession> Runnable() {
    std::vector<DocSession> sessions;
    for (const DocSession& session : ReadDocSessions(Root)) {
        if (!session.script.empty()) {
            sessions.push_back(session);
        }
    }
    return sessions;
}

class PastedBlock : public testing::TestWithParam<DocSession> {};

TEST_P(PastedBlock, RunsAsWritten) {
    const DocSession& session = GetParam();
    const bool downloads = session.script.find("ulvo-flash") != std::string::npos ||
                           session.script.find("ulvo-station") != std::string::npos;
    if (const std::string why = TempConfigHome::MachineSystemFile(); downloads && !why.empty()) {
        GTEST_SKIP() << why;
    }
    const bool ordinaryUser = !session.ordinaryUser.empty();
    if (const std::string why = PastedShell::OrdinaryUserProblem(ULVO_BINARY_DIR);
        ordinaryUser && !why.empty()) {
        GTEST_SKIP() << why << " (" << session.ordinaryUser << ")";
    }
    PastedShell shell(ULVO_BINARY_DIR, BlockCeiling);
    const PastedShell::Result result = shell.Run(session.script, ordinaryUser);
    const std::string where = session.file + ":" + std::to_string(session.line) + " (" +
                              session.heading + ")\n--- block\n" + session.script +
                              "--- standard output (end)\n" + Tail(result.out, 40) +
                              "--- standard error (end)\n" + Tail(result.err, 40);
    EXPECT_EQ(result.status, 0) << where;
    std::string left;
    for (const std::string& process : result.leftovers) {
        left += "  " + process + "\n";
    }
    EXPECT_TRUE(result.leftovers.empty()) << "the block left these running:\n" << left << where;
    // What the block says it prints, in that order.
    const std::vector<std::string> lines = OutputLines(result.out);
    auto from = lines.begin();
    for (const std::string& expected : session.expected) {
        const auto found = std::find(from, lines.end(), expected);
        EXPECT_NE(found, lines.end()) << "no line \"" << expected << "\" in its output\n" << where;
        if (found != lines.end()) {
            from = found + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, PastedBlock, testing::ValuesIn(Runnable()), RowName);

class ShownBlock : public testing::TestWithParam<DocSession> {};

// The window, the station and ulvo-flash --all list every serial device the machine has unless
// automatic numbering is off; a block a reader copies must not send a download down the PC's
// own serial line.
TEST_P(ShownBlock, NeverReachesTheMachinesSerialLines) {
    const DocSession& session = GetParam();
    static const std::regex lister(R"(\bUlvoBootLoader\b|\bulvo-station\b|ulvo-flash[^\n]*--all)");
    std::smatch m;
    if (std::regex_search(session.all, m, lister)) {
        const std::string before = session.all.substr(0, m.position(0) + m.length(0));
        EXPECT_NE(before.find("ULVO_AUTO_COM=0"), std::string::npos)
            << session.file << ":" << session.line << " (" << session.heading << ") starts "
            << m.str(0) << " without ULVO_AUTO_COM=0 before it";
    }
}

// Where the records, COM names and settings are depends on XDG_*; a block that writes the
// default folder would look in the wrong place for a reader who has them set.
TEST_P(ShownBlock, NamesTheUsersFoldersAsTheProgramsFindThem) {
    const DocSession& session = GetParam();
    static const std::regex fallback(R"(:-\$HOME/\.local)");
    const std::string rest = std::regex_replace(session.all, fallback, "");
    for (const char* fixed : {"~/.local", "$HOME/.local", "~/.config", "$HOME/.config"}) {
        EXPECT_EQ(rest.find(fixed), std::string::npos)
            << session.file << ":" << session.line << " (" << session.heading << ") names " << fixed
            << " instead of ${XDG_...:-...}";
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ShownBlock, testing::ValuesIn(ReadDocSessions(Root)), RowName);

class PageLinks : public testing::TestWithParam<std::string> {};

TEST_P(PageLinks, LeadToFilesAndHeadingsThatAreThere) {
    for (const DocLink& link : ReadDocLinks(Root)) {
        if (link.file != GetParam()) {
            continue;
        }
        const auto hash = link.target.find('#');
        const std::string path = link.target.substr(0, hash);
        const fs::path file =
            path.empty() ? fs::path(link.file) : fs::path(link.file).parent_path() / path;
        const std::string at = link.file + ":" + std::to_string(link.line) + ": " + link.target;
        if (!fs::exists(fs::path(Root) / file)) {
            ADD_FAILURE() << at << ": no such file";
            continue;
        }
        if (hash != std::string::npos) {
            const std::vector<std::string> anchors =
                HeadingAnchors(Root, file.lexically_normal().generic_string());
            EXPECT_NE(std::find(anchors.begin(), anchors.end(), link.target.substr(hash + 1)),
                      anchors.end())
                << at << ": no such heading";
        }
    }
}

std::string PageRow(const testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (const char c : info.param) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, PageLinks, testing::ValuesIn(DocPages(Root)), PageRow);

} // namespace
