#include "image/SRecordReader.h"

#include "image/RecordLines.h"

#include <optional>
#include <string>

namespace {

// Address bytes by record type S0 to S9; S4 is reserved and has none.
constexpr int AddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

} // namespace

ImageChunks ParseSRecord(const QByteArray& text) {
    ImageChunks chunks;
    std::uint32_t dataRecords = 0;
    // The data records the last count record counted in full, or only modulo its field's width
    // (an S5 of a file with more than 65535).
    std::optional<std::uint32_t> counted;
    std::optional<std::uint32_t> countedModulo;
    const auto readRecord = [&](const QByteArray& line, int lineNumber) {
        if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9') {
            throw ImageFormatError(lineNumber, "a record must start with S0 to S9");
        }
        const int type = line[1] - '0';
        if (type == 4) {
            throw ImageFormatError(lineNumber, "unknown record type S4");
        }
        const std::vector<std::uint8_t> record = record_lines::DecodeHex(line.mid(2), lineNumber);
        const auto addressBytes = static_cast<std::size_t>(AddressBytes[type]);
        // The count byte counts address, data and checksum.
        if (record.empty() || record.size() != std::size_t{record[0]} + 1) {
            throw ImageFormatError(lineNumber, "the byte count does not match the record's length");
        }
        if (record.size() < 1 + addressBytes + 1) {
            throw ImageFormatError(lineNumber, "record too short for its address");
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < record.size(); ++i) {
            sum += record[i];
        }
        if (static_cast<std::uint8_t>(~sum) != record.back()) {
            throw ImageFormatError(lineNumber, "checksum mismatch");
        }
        std::uint32_t address = 0;
        for (std::size_t i = 0; i < addressBytes; ++i) {
            address = (address << 8) | record[1 + i];
        }
        const std::uint8_t* data = record.data() + 1 + addressBytes;
        const std::size_t length = record.size() - 2 - addressBytes;
        switch (type) {
        case 0:
            // The header names the file; the image's label comes from elsewhere.
            break;
        case 1:
        case 2:
        case 3:
            ++dataRecords;
            record_lines::AddData(chunks, address, data, length, lineNumber);
            break;
        case 5:
        case 6:
            if (length != 0) {
                throw ImageFormatError(lineNumber, "a count record carries no data");
            }
            // The count field is as wide as the record's address: S5 counts modulo 2^16.
            if (address != (dataRecords & ((std::uint64_t{1} << (8 * addressBytes)) - 1))) {
                throw ImageFormatError(
                    lineNumber, "the count record says " + std::to_string(address) +
                                    " data records, the file holds " + std::to_string(dataRecords));
            }
            counted.reset();
            countedModulo.reset();
            (address == dataRecords ? counted : countedModulo) = dataRecords;
            break;
        default:
            if (length != 0) {
                throw ImageFormatError(lineNumber, "an end record carries no data");
            }
            return true;
        }
        return false;
    };
    // srec_cat ends a file with its S5 or S6 count and no end record when it knows no start
    // address. A file cut short loses the count with its last lines, so a count of every data
    // record as the last word shows the file is whole.
    record_lines::ForEachRecord(text, readRecord, [&](int lastLine) {
        if (counted == dataRecords) {
            return;
        }
        const std::string why = countedModulo == dataRecords
                                    ? "its last count record is too narrow for its " +
                                          std::to_string(dataRecords) +
                                          " data records (S5 counts to 65535)"
                                    : "no record count (S5 or S6) after its last data record";
        throw ImageFormatError(lastLine, "the file has no end record (S7, S8 or S9) and " + why +
                                             ": it may be cut short");
    });
    return chunks;
}
