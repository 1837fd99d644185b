#pragma once

#include "image/ImageChunks.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The line and hex-pair handling both record formats share.
namespace record_lines {

// The file split into lines, each without its line end (LF or CR LF). A last line without a
// line end counts too.
QList<QByteArray> SplitLines(const QByteArray& text);

// Hands each line of the file that is not empty to `record` with its number (counted from 1);
// `record` returns true for the end record. Text after the end record is refused. A file
// without one reaches `withoutEnd` with the number of its last line once every line has been
// read: it throws when the format cannot show that the file is whole, and returns to accept it.
void ForEachRecord(const QByteArray& text,
                   const std::function<bool(const QByteArray& line, int number)>& record,
                   const std::function<void(int lastLine)>& withoutEnd);

// Appends `length` bytes that start at flash address `first` to chunks, refusing them for the
// given line when any lies past the end of the flash. No bytes, no chunk.
void AddData(ImageChunks& chunks, std::uint64_t first, const std::uint8_t* data, std::size_t length,
             int line);

// The hex pairs of text decoded into bytes; throws ImageFormatError for the given line when the
// text has an odd length or a character that is not a hex digit.
std::vector<std::uint8_t> DecodeHex(const QByteArray& text, int line);

// "0x0007FFFF" for messages.
std::string Hex32(std::uint64_t value);

} // namespace record_lines
