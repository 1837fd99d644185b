#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <string>
#include <vector>

// The line and hex-pair handling both record formats share.
namespace record_lines {

// The file split into lines, each without its line end (LF or CR LF). A last line without a
// line end counts too.
QList<QByteArray> SplitLines(const QByteArray& text);

// The hex pairs of text decoded into bytes; throws ImageFormatError for the given line when the
// text has an odd length or a character that is not a hex digit.
std::vector<std::uint8_t> DecodeHex(const QByteArray& text, int line);

// "0x0007FFFF" for messages.
std::string Hex32(std::uint64_t value);

} // namespace record_lines
