/*
 * Decodes each line into bytes, checks length and checksum, and then acts on the record type. Data
 * records become chunks at the current base plus their own 16-bit offset; extended address records
 * move that base for the records after them, so file order matters. The walk over the lines and
 * the end-of-file rules are in ForEachRecord, and the flash limit is in AddData.
 */
#include "image/IntelHexReader.h"

#include "image/RecordLines.h"

namespace {

enum RecordType : std::uint8_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,
    StartSegmentAddress = 0x03,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

// Byte count, two address bytes, type, and the checksum around the data.
constexpr std::size_t RecordOverhead = 5;

// Reads record[0], so the record must not be empty. `what` brings its own article: "an end record
// must carry 0 data bytes, not 2".
void ExpectDataLength(const std::vector<std::uint8_t>& record, std::size_t length, int line,
                      const char* what) {
    if (record[0] != length) {
        throw ImageFormatError(line, std::string(what) + " record must carry " +
                                         std::to_string(length) + " data bytes, not " +
                                         std::to_string(record[0]));
    }
}

} // namespace

ImageChunks ParseIntelHex(const QByteArray& text) {
    ImageChunks chunks;
    // Holds until the next extended address record of either kind, which replaces it rather than
    // adding to it.
    std::uint32_t base = 0;
    const auto readRecord = [&](const QByteArray& line, int lineNumber) {
        // Indexing is in bounds because ForEachRecord skips empty lines.
        if (line[0] != ':') {
            throw ImageFormatError(lineNumber, "a record must start with ':'");
        }
        const std::vector<std::uint8_t> record = record_lines::DecodeHex(line.mid(1), lineNumber);
        // Must precede the count check: a lone ':' decodes to no bytes, and record[0] would not
        // exist.
        if (record.size() < RecordOverhead) {
            throw ImageFormatError(lineNumber, "record too short");
        }
        if (record.size() != RecordOverhead + record[0]) {
            throw ImageFormatError(lineNumber, "the byte count says " + std::to_string(record[0]) +
                                                   " data bytes, the record holds " +
                                                   std::to_string(record.size() - RecordOverhead));
        }
        // The checksum byte is summed too and brings the total to a multiple of 256. For
        // :020000040001F9 the sum is 2 + 4 + 1 + 249 = 256.
        unsigned sum = 0;
        for (const std::uint8_t b : record) {
            sum += b;
        }
        if (sum % 256 != 0) {
            throw ImageFormatError(lineNumber, "checksum mismatch");
        }
        const std::uint32_t offset = (std::uint32_t{record[1]} << 8) | record[2];
        const std::uint8_t* data = record.data() + 4;
        // The guard keeps the read inside records with no data, where data[1] would lie past the
        // end. The 0 is never used as a base, since ExpectDataLength refuses those records first.
        const std::uint32_t word = record[0] >= 2 ? (std::uint32_t{data[0]} << 8) | data[1] : 0;
        switch (record[3]) {
        case Data:
            record_lines::AddData(chunks, std::uint64_t{base} + offset, data, record[0],
                                  lineNumber);
            break;
        case EndOfFile:
            ExpectDataLength(record, 0, lineNumber, "an end");
            return true;
        case ExtendedSegmentAddress:
            ExpectDataLength(record, 2, lineNumber, "an extended segment address");
            // Segments count in units of 16 bytes: 0x1000 gives base 0x10000.
            base = word << 4;
            break;
        case ExtendedLinearAddress:
            ExpectDataLength(record, 2, lineNumber, "an extended linear address");
            // The word is the upper half of the address: 0x0007 gives 0x70000, the last 64 KiB of
            // the flash. A larger base is accepted here, and AddData refuses any data placed
            // there.
            base = word << 16;
            break;
        case StartSegmentAddress:
        case StartLinearAddress:
            // Where a program starts running means nothing to the bootloader.
            ExpectDataLength(record, 4, lineNumber, "a start address");
            break;
        default:
            throw ImageFormatError(lineNumber, "unknown record type " + std::to_string(record[3]));
        }
        return false;
    };
    // Nothing in the format tells a file that lost its last lines from a whole one but the end
    // record.
    record_lines::ForEachRecord(text, readRecord, [](int lastLine) {
        // This always throws, so chunks are returned only after an end record was read.
        throw ImageFormatError(lastLine, "the file has no end record (:00000001FF)");
    });
    return chunks;
}
