#include "tools/ulvo-flash/ExpectedSha256.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

constexpr std::size_t Sha256Digits = 64;

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::string ExpectedSha256(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && Blank(text[begin])) {
        ++begin;
    }
    while (end > begin && Blank(text[end - 1])) {
        --end;
    }
    const std::string line = text.substr(begin, end - begin);
    const std::string refusal = "--expect-sha256 needs the image's SHA-256: 64 hex digits, or a "
                                "line as sha256sum prints it, not \"" +
                                line + "\".";
    if (const auto lines = std::count(line.begin(), line.end(), '\n'); lines > 0) {
        // sha256sum of several files: which one is meant is not for this program to guess.
        throw std::invalid_argument("--expect-sha256 takes one hash, not several lines (" +
                                    std::to_string(lines + 1) +
                                    " given): give the line of the image to send.");
    }
    // sha256sum puts a "\" before the line of a file whose name it had to escape.
    const std::size_t first = !line.empty() && line.front() == '\\' ? 1 : 0;
    if (line.size() < first + Sha256Digits) {
        throw std::invalid_argument(refusal);
    }
    std::string hash;
    for (std::size_t i = first; i < first + Sha256Digits; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(line[i]))) {
            throw std::invalid_argument(refusal);
        }
        hash += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    }
    // After the hash, only the file's name, set off by a blank (sha256sum: two spaces, or a
    // space and "*" in binary mode).
    const std::size_t after = first + Sha256Digits;
    if (after < line.size() && !Blank(line[after])) {
        throw std::invalid_argument(refusal);
    }
    return hash;
}
