/*
 * Carries the work common to both parsers: ForEachRecord walks the lines and tracks the end
 * record, while the parser's callback uses DecodeHex for the digits and AddData to store bytes
 * within the flash. Faults are thrown as ImageFormatError with the line number the caller passes
 * along.
 */
#include "image/RecordLines.h"

#include "image/ImageChunks.h"
#include "platform/toolkit/HexDigit.h"

#include <cstdio>

namespace record_lines {

QList<QByteArray> SplitLines(const QByteArray& text) {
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

void ForEachRecord(const QByteArray& text,
                   const std::function<bool(const QByteArray& line, int number)>& record,
                   const std::function<void(int lastLine)>& withoutEnd) {
    bool ended = false;
    int number = 0;
    for (const QByteArray& line : SplitLines(text)) {
        // Counted before empty lines are skipped, so the numbers match what an editor shows.
        ++number;
        if (line.isEmpty()) {
            continue;
        }
        // Tested before the callback runs, so a second end record is refused as well; empty lines
        // after the end are still allowed.
        if (ended) {
            throw ImageFormatError(number, "text after the end record");
        }
        ended = record(line, number);
    }
    if (!ended) {
        withoutEnd(number);
    }
}

void AddData(ImageChunks& chunks, std::uint64_t first, const std::uint8_t* data, std::size_t length,
             int line) {
    // Needed for the sum below as well: at address 0 with no bytes, `last` would wrap around to a
    // huge value and be refused.
    if (length == 0) {
        return;
    }
    // Worked out in 64 bits, so two bytes at 0xFFFFFFFF give 0x100000000 and not a wrapped 0.
    // Testing the last byte also catches a run that starts inside the flash: two bytes at 0x7FFFF
    // end at 0x80000.
    const std::uint64_t last = first + length - 1;
    if (last >= FlashSize) {
        throw ImageFormatError(line, "data at " + Hex32(last) +
                                         " lies past the end of the flash at " +
                                         Hex32(FlashSize - 1));
    }
    // The range check makes the narrowing lossless, and the bytes are copied because `data` points
    // into the caller's record.
    chunks.push_back(
        {static_cast<std::uint32_t>(first), std::vector<std::uint8_t>(data, data + length)});
}

std::vector<std::uint8_t> DecodeHex(const QByteArray& text, int line) {
    if (text.size() % 2 != 0) {
        throw ImageFormatError(line, "odd number of hex digits");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(text.size() / 2));
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = platform::HexDigit(text[i]);
        const int low = platform::HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            // Names the first bad character of the pair.
            const char bad = high < 0 ? text[i] : text[i + 1];
            const bool printable = bad > ' ' && bad < 127;
            throw ImageFormatError(line, printable
                                             ? std::string("'") + bad + "' is not a hex digit"
                                             : std::string("a control or non-ASCII byte where "
                                                           "a hex digit belongs"));
        }
        bytes[static_cast<std::size_t>(i / 2)] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

// Eight digits is a minimum: larger values print in full, and the longest, 16 digits with prefix
// and terminator, takes 19 of the 24 characters.
std::string Hex32(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace record_lines
