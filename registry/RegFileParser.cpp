#include "registry/RegFileParser.h"

#include "platform/toolkit/HexDigit.h"
#include "registry/RegText.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

using regtext::RemoveChar;
using regtext::TrimBlanks;

constexpr const char* LineEnd = "\r\n";
constexpr std::size_t LineEndLength = 2;

// The lines stay in the file's text, and only what an operation keeps is copied out of it.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    if (text.empty()) {
        return lines;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(LineEnd, start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + LineEndLength;
    }
}

// A block of value lines ends at a line that starts with "[" once its quotes are removed and
// then its blanks trimmed; a key line is tested the other way round (trimmed, then quotes
// removed), so a line can end a block without opening the next one.
bool EndsBlock(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \"");
    return first != std::string_view::npos && line[first] == '[';
}

// The line without its quotes, then without the blanks at either end, into `out`.
void Unquote(std::string_view line, std::string& out) {
    out.clear();
    for (char c : line) {
        if (c != '"') {
            out.push_back(c);
        }
    }
    const std::size_t last = out.find_last_not_of(' ');
    out.resize(last == std::string::npos ? 0 : last + 1);
    out.erase(0, out.find_first_not_of(' '));
}

// The hex digits after "dword:" up to the first other character; none give 0.
void ReadNumber(std::string_view digits, RegFileOperation& op) {
    std::uint64_t number = 0;
    for (char c : digits) {
        int digit = platform::HexDigit(c);
        if (digit < 0) {
            break;
        }
        number = number * 16 + static_cast<unsigned>(digit);
        if (number > 0xFFFFFFFFull) {
            op.fits = false;
            return;
        }
    }
    op.number = static_cast<std::uint32_t>(number);
}

void ParseValueLine(std::string_view raw, std::size_t lineNumber, const std::string& keyPath,
                    std::string& line, std::vector<RegFileOperation>& operations) {
    Unquote(raw, line);
    std::size_t eq = line.find('=');
    if (line.empty() || line[0] == ';' || eq == std::string::npos) {
        return;
    }
    RegFileOperation op;
    op.kind = RegFileOperation::Kind::SetText;
    op.line = lineNumber;
    op.keyPath = keyPath;
    op.name = line.substr(0, eq);
    // Everything after the first "=" is the data, so texts holding "=" survive.
    const std::string_view data = std::string_view(line).substr(eq + 1);
    const std::size_t first = data.find_first_not_of(' ');
    const bool dash = first != std::string_view::npos &&
                      data.substr(first, data.find_last_not_of(' ') - first + 1) == "-";
    if (dash) {
        op.kind = RegFileOperation::Kind::DeleteValue;
    } else if (regtext::StartsWithNoCase(data, "hex:")) {
        op.kind = RegFileOperation::Kind::SetBytes;
        op.data = data.substr(4);
        std::replace(op.data.begin(), op.data.end(), ',', ' ');
    } else if (regtext::StartsWithNoCase(data, "dword:")) {
        op.kind = RegFileOperation::Kind::SetNumber;
        ReadNumber(data.substr(6), op);
    } else {
        op.data = data;
    }
    // @="" sets the unnamed value empty and then deletes it: an empty unnamed text is no value.
    const bool emptyUnnamed =
        op.kind == RegFileOperation::Kind::SetText && op.name == "@" && op.data.empty();
    if (!emptyUnnamed) {
        operations.push_back(std::move(op));
        return;
    }
    operations.push_back(op);
    op.kind = RegFileOperation::Kind::DeleteValue;
    op.name.clear();
    operations.push_back(std::move(op));
}

} // namespace

RegFileContent ParseRegFile(const std::string& text) {
    RegFileContent content;
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.empty() || regtext::ToUpper(std::string(lines[0])) != "REGEDIT4") {
        return content;
    }
    content.header = true;
    auto& operations = content.operations;
    // One buffer for every value line's unquoted text.
    std::string valueLine;
    // Lines before the first key line, and after a key deletion up to the next key line, are
    // not read.
    std::size_t i = 1;
    while (i < lines.size()) {
        std::string keyLine = RemoveChar(TrimBlanks(std::string(lines[i])), '"');
        if (keyLine.empty() || keyLine[0] != '[') {
            ++i;
            continue;
        }
        RegFileOperation op;
        op.line = i + 1;
        if (keyLine.size() < 2) {
            op.kind = RegFileOperation::Kind::BrokenKey;
            operations.push_back(op);
            return content;
        }
        op.keyPath = keyLine.substr(1, keyLine.size() - 2);
        op.keyClosed = keyLine.back() == ']';
        ++i;
        if (!op.keyPath.empty() && op.keyPath[0] == '-') {
            op.kind = RegFileOperation::Kind::DeleteKey;
            op.keyPath.erase(0, 1);
            operations.push_back(op);
            continue;
        }
        operations.push_back(op);
        for (; i < lines.size() && !EndsBlock(lines[i]); ++i) {
            ParseValueLine(lines[i], i + 1, op.keyPath, valueLine, operations);
        }
    }
    return content;
}
