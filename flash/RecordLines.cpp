/*
 * Cuts a record file into lines and turns hex text into bytes, reporting bad text under the line
 * number the caller passes in.
 */
#include "flash/RecordLines.h"

#include "flash/ImageChunks.h"

#include <cstdio>

namespace record_lines {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

QList<QByteArray> SplitLines(const QByteArray& text) {
    // Empty lines in the middle stay in the list, so an index still matches the line's place in
    // the file. Only one empty piece is dropped at the end: "a\n\n" gives "a" and "".
    QList<QByteArray> lines = text.split('\n');
    // The line end after the last record leaves one empty piece that is no line of the file.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    return lines;
}

std::vector<std::uint8_t> DecodeHex(const QByteArray& text, int line) {
    // Checked before the loop, which reads two characters at a time and would otherwise run past
    // the end. Empty text passes and gives no bytes.
    if (text.size() % 2 != 0) {
        throw ImageFormatError(line, "odd number of hex digits");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(text.size() / 2));
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            const char bad = high < 0 ? text[i] : text[i + 1];
            // Where char is signed, bytes above 127 are negative and fail the first test; a space
            // counts as unprintable too.
            const bool printable = bad > ' ' && bad < 127;
            throw ImageFormatError(line, printable
                                             ? std::string("'") + bad + "' is not a hex digit"
                                             : std::string("a control or non-ASCII byte where "
                                                           "a hex digit belongs"));
        }
        // "3F" becomes 3 * 16 + 15 = 63.
        bytes[static_cast<std::size_t>(i / 2)] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

std::string Hex32(std::uint64_t value) {
    char text[24];
    // Eight digits are the minimum, not a limit: a full 64-bit value takes 16, which with prefix
    // and terminator still fits the buffer.
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace record_lines
