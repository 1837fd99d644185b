/*
 * Folds, compares, trims and replaces text, and loads files whole. The comparing and replacing
 * helpers share the store's own folding functions, so they agree with each other on what counts as
 * the same letter. No function keeps state between calls.
 */
#include "registry/RegText.h"

#include "platform/registry/NameFold.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace regtext {

std::string ToUpper(std::string s) {
    for (char& c : s) {
        c = platform::reg::FoldChar(c);
    }
    return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return platform::reg::FoldName(a) == platform::reg::FoldName(b);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // The length test comes first, so a text shorter than the prefix never matches.
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

void ReplaceNoCase(std::string& text, const std::string& what, const std::string& with) {
    // Every path a call names passes through here once per root name, so the search compares
    // folded bytes in place rather than folding a copy of the text at each try.
    const auto same = [](char a, char b) {
        return platform::reg::FoldChar(a) == platform::reg::FoldChar(b);
    };
    std::size_t pos = 0;
    while (pos + what.size() <= text.size()) {
        const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end(),
                                       what.begin(), what.end(), same);
        if (found == text.end()) {
            return;
        }
        const auto at = static_cast<std::size_t>(found - text.begin());
        text.replace(at, what.size(), with);
        // Continuing past the new text is what ends the loop when it contains the old: "a" to "aa"
        // in "ba" gives "baa" and stops at 3.
        pos = at + with.size();
    }
}

std::string TrimBlanks(const std::string& s) {
    std::size_t first = s.find_first_not_of(' ');
    // A text of blanks only has no first character to cut from.
    if (first == std::string::npos) {
        return std::string();
    }
    std::size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

std::string RemoveChar(std::string s, char c) {
    std::erase(s, c);
    return s;
}

bool IsRegularFile(const std::string& path) {
    // stat follows links, so a link to a regular file counts; a failed call gives false.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& problem) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal came before any byte was read, so trying again loses nothing.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Taken before the close, which may change errno.
            problem = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        // Appended by length, so short reads and zero bytes are kept as they come.
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

} // namespace regtext
