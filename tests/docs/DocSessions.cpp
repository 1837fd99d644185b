/*
 * Turns the Markdown pages into what the page tests check: shell sessions, relative links and
 * heading anchors. ReadPage goes over a page once and splits it into prose lines, headings and
 * fenced blocks, so text inside a fence counts neither as a heading nor as a link. DocPages
 * settles which pages are read and in what order, and both the session reader and the link reader
 * go through it. No page is kept between calls: each call reads the files again.
 */
#include "tests/docs/DocSessions.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives no lines, so its page reads as empty.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Counts leading spaces, not tabs. A line that is empty or all spaces gives its full length, so
// the result is always a valid position for compare and substr.
std::size_t Indent(const std::string& line) {
    return line.find_first_not_of(' ') == std::string::npos ? line.size()
                                                            : line.find_first_not_of(' ');
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// A heading's text, or nothing when the line is no ATX heading.
bool HeadingText(const std::string& line, std::string& text) {
    // The lazy group leaves closing marks to the last class: "## Set up ##" gives "Set up". A
    // blank must follow the opening marks, so "#=> x" is no heading.
    static const std::regex heading(R"(^#{1,6}[ \t]+(.*?)[ \t#]*$)");
    std::smatch m;
    if (!std::regex_match(line, m, heading)) {
        return false;
    }
    text = m[1];
    return true;
}

bool IsFence(const std::string& line) {
    return line.compare(Indent(line), 3, "```") == 0;
}

// Each run of other characters becomes one '_', with none at either end: "Set up (USB)" gives
// "Set_up_USB".
std::string RowPart(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += c;
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    while (!out.empty() && out.back() == '_') {
        out.pop_back();
    }
    return out;
}

// One pass over a page: the callback sees every line outside code blocks with its heading, and
// every code block with its info string, text and the marker before it.
struct Block {
    std::string info;
    std::string text;
    std::string heading;
    std::string marker;
    int line;
    // Led by `<!-- as an ordinary user: REASON -->`: the block's session runs as one.
    std::string ordinaryUser;
};

struct Page {
    // Heading lines are in here too, so links in headings are found.
    std::vector<std::pair<int, std::string>> prose; // line number, text
    std::vector<std::string> headings;
    std::vector<Block> blocks;
};

Page ReadPage(const std::string& path) {
    static const std::regex notRun(R"(^\s*<!-- not run: (.+) -->\s*$)");
    static const std::regex ordinaryUser(R"(^\s*<!-- as an ordinary user: (.+) -->\s*$)");
    Page page;
    const std::vector<std::string> lines = Lines(path);
    std::string heading;
    // The last line that is not blank, so blank lines may stand between a marker and its fence.
    // Being a single line, it can hold one of the two markers, not both.
    std::string lastProse;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (IsFence(line)) {
            const std::size_t indent = Indent(line);
            // Filled by position, in the order Block declares its fields. The line is the opening
            // fence's, counted from 1.
            Block block{Trim(line.substr(indent + 3)), "", heading, "", static_cast<int>(i + 1), ""};
            std::smatch m;
            if (std::regex_match(lastProse, m, notRun)) {
                block.marker = m[1];
            }
            if (std::regex_match(lastProse, m, ordinaryUser)) {
                block.ordinaryUser = m[1];
            }
            // Only a bare fence closes the block; "```sh" inside it is body text. Without a
            // closing fence the block runs to the end of the page. The loop stops on the closing
            // line, and the outer loop steps past it.
            for (++i; i < lines.size() && !(IsFence(lines[i]) && Trim(lines[i]) == "```"); ++i) {
                const std::string& body = lines[i];
                // Takes off no more than the fence's own indent: under a fence indented by 3, a
                // line indented by 5 keeps 2 and one indented by 1 keeps none.
                block.text += body.substr(std::min(indent, Indent(body))) + "\n";
            }
            page.blocks.push_back(block);
            // A marker holds for one block; without this the next fence would take it too.
            lastProse.clear();
            continue;
        }
        std::string text;
        if (HeadingText(line, text)) {
            heading = text;
            page.headings.push_back(text);
        }
        page.prose.emplace_back(static_cast<int>(i + 1), line);
        if (!Trim(line).empty()) {
            lastProse = line;
        }
    }
    return page;
}

std::string Relative(const std::string& root, const fs::path& path) {
    return fs::relative(path, root).generic_string();
}

} // namespace

std::vector<std::string> DocPages(const std::string& root) {
    std::vector<std::string> pages{"README.md"};
    std::vector<std::string> docs;
    // The iterator gives entries in no set order, hence the sort below. Folders inside docs are
    // not entered.
    for (const auto& entry : fs::directory_iterator(fs::path(root) / "docs")) {
        if (entry.path().extension() == ".md") {
            docs.push_back(Relative(root, entry.path()));
        }
    }
    std::sort(docs.begin(), docs.end());
    pages.insert(pages.end(), docs.begin(), docs.end());
    return pages;
}

std::vector<DocSession> ReadDocSessions(const std::string& root) {
    static const std::regex expectation(R"(#=> (.*?)\s*$)");
    std::vector<DocSession> sessions;
    std::set<std::string> names;
    for (const std::string& file : DocPages(root)) {
        const Page page = ReadPage(root + "/" + file);
        // Reset for each page, so a session never spans two pages even when their headings match.
        DocSession* session = nullptr;
        for (const Block& block : page.blocks) {
            if (block.info != "sh" && block.info.rfind("sh ", 0) != 0) {
                continue;
            }
            // Blocks in other languages were skipped above and do not end a session.
            if (session == nullptr || session->heading != block.heading) {
                DocSession next;
                next.file = file;
                next.heading = block.heading;
                next.line = block.line;
                const std::string stem = fs::path(file).stem().string();
                next.name = RowPart(stem) + "_" + RowPart(block.heading);
                // gtest needs distinct row names, so a second "README_Set_up" becomes
                // "README_Set_up_2".
                for (int n = 2; names.count(next.name) != 0; ++n) {
                    next.name =
                        RowPart(stem) + "_" + RowPart(block.heading) + "_" + std::to_string(n);
                }
                names.insert(next.name);
                sessions.push_back(next);
                // Taken anew after each push_back, which may move the elements.
                session = &sessions.back();
            }
            session->all += block.text;
            if (!block.ordinaryUser.empty()) {
                session->ordinaryUser = block.ordinaryUser;
            }
            // Skipped after joining `all` but before `script` and `expected`, so a block that is
            // not run promises no output.
            if (!block.marker.empty()) {
                session->notRun.push_back(block.marker);
                continue;
            }
            // The shell comment shows in a failure's printed script which page and line each block
            // came from.
            session->script += "# " + file + ":" + std::to_string(block.line) + "\n" + block.text;
            std::istringstream lines(block.text);
            for (std::string line; std::getline(lines, line);) {
                std::smatch m;
                if (std::regex_search(line, m, expectation)) {
                    session->expected.push_back(m[1]);
                }
            }
        }
    }
    return sessions;
}

std::vector<DocLink> ReadDocLinks(const std::string& root) {
    // Code spans are cut out first, so a link shown as code is not followed; a link whose text is
    // code still matches by its "](target)".
    static const std::regex code("`[^`]*`");
    static const std::regex link(R"(\]\(([^)\s]+)\))");
    std::vector<DocLink> links;
    for (const std::string& file : DocPages(root)) {
        for (const auto& [number, line] : ReadPage(root + "/" + file).prose) {
            // Must be a named string: the regex iterator points into it throughout the loop.
            const std::string text = std::regex_replace(line, code, "");
            for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m) {
                const std::string target = (*m)[1];
                if (target.find("://") == std::string::npos && target.rfind("mailto:", 0) != 0) {
                    links.push_back({file, number, target});
                }
            }
        }
    }
    return links;
}

std::vector<std::string> HeadingAnchors(const std::string& root, const std::string& file) {
    std::vector<std::string> anchors;
    std::map<std::string, int> seen;
    for (const std::string& heading : ReadPage(root + "/" + file).headings) {
        std::string anchor;
        for (const char c : heading) {
            const auto u = static_cast<unsigned char>(c);
            // Bytes from 0x80 up are parts of UTF-8 letters and are kept.
            if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80) {
                anchor += static_cast<char>(std::tolower(u));
            } else if (c == ' ') {
                anchor += '-';
            }
        }
        // The count before this heading: 0 leaves the anchor bare, so two headings "Set up" give
        // "set-up" and "set-up-1".
        const int n = seen[anchor]++;
        anchors.push_back(n == 0 ? anchor : anchor + "-" + std::to_string(n));
    }
    return anchors;
}

// gtest finds this by argument-dependent lookup, so it has to stay in DocSession's namespace.
void PrintTo(const DocSession& session, std::ostream* out) {
    *out << session.file << ":" << session.line << " (" << session.heading << ")";
}
