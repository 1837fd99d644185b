// The image loader and its HEX and S-record readers: what a file gives lands at its address,
// everything else is erased flash, and every file that cannot be used is refused with a line
// that names the file and the fault.
#include "image/ImageLoader.h"
#include "image/IntelHexReader.h"
#include "image/SRecordReader.h"
#include "platform/error/RunTimeError.h"
#include "tests/support/Unprivileged.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// ":LLAAAATT<data>CC" with its checksum.
QByteArray Hex(std::uint8_t type, std::uint16_t address, const Bytes& data) {
    // The header is the data count, then the address high byte first, then the type. The count is
    // narrowed to one byte, so a record can describe at most 255 data bytes.
    Bytes record{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                 static_cast<std::uint8_t>(address & 0xFF), type};
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (const std::uint8_t b : record) {
        sum += b;
    }
    // The two's complement makes the whole record, checksum included, sum to 0 modulo 256. Hex(0,
    // 0x20, {7}) sums 01 00 20 00 07 to 0x28, so the checksum is D8 and the line reads
    // :0100200007D8.
    record.push_back(static_cast<std::uint8_t>(-sum));
    return ":" +
           QByteArray(reinterpret_cast<const char*>(record.data()),
                      static_cast<qsizetype>(record.size()))
               .toHex()
               .toUpper() +
           "\n";
}

// Count 0, address 0 and type 1 sum to 1, hence the checksum FF. Written out as text, it stays
// independent of the arithmetic in Hex.
const QByteArray HexEnd = ":00000001FF\n";

// Builds the record that sets address bits 16 to 31 for the data records after it; its own address
// field is 0. HexLinear(0x0007) followed by data at 0xFFFC therefore means 0x7FFFC.
QByteArray HexLinear(std::uint16_t upper) {
    return Hex(0x04, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}

// "S<t><count><address><data><checksum>" with an address of the type's width.
QByteArray SRec(int type, std::uint32_t address, const Bytes& data) {
    // Address bytes for S0 to S9, indexed by the type without a range check, so the type must be 0
    // to 9. S4 has no defined width and holds 0. In S5 and S6 the address field carries the record
    // count, in two and three bytes.
    static const int widths[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    const int width = widths[type];
    // Unlike the HEX count, this one covers the address, the data and the checksum: an S1 record
    // with one data byte has 2 + 1 + 1 = 4.
    Bytes record{static_cast<std::uint8_t>(width + data.size() + 1)};
    // Writes the most significant byte first and drops bits above the width. SRec(2, 0x07FFF0,
    // ...) gives 07 FF F0, and a count of 65537 in an S5 would become 1.
    for (int i = width - 1; i >= 0; --i) {
        record.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    }
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (const std::uint8_t b : record) {
        sum += b;
    }
    // S-records use the ones' complement, so count, address, data and checksum sum to 0xFF modulo
    // 256. SRec(1, 0x100, {1}) sums 04 01 00 01 to 6 and ends in F9: S104010001F9.
    record.push_back(static_cast<std::uint8_t>(~sum));
    return "S" + QByteArray::number(type) +
           QByteArray(reinterpret_cast<const char*>(record.data()),
                      static_cast<qsizetype>(record.size()))
               .toHex()
               .toUpper() +
           "\n";
}

// Makes a raw image of the given size that is erased except for the listed bytes. Each listed
// address must be below the size, as it indexes the array directly.
QByteArray Raw(std::size_t size, std::vector<std::pair<std::uint32_t, std::uint8_t>> set = {}) {
    QByteArray bytes(static_cast<qsizetype>(size), '\xFF');
    for (const auto& [address, value] : set) {
        bytes[address] = static_cast<char>(value);
    }
    return bytes;
}

// Works on its own copy and replaces one character, so the length, the count field and the line
// structure stay intact and just the digit under test is wrong. The position must lie inside the
// text.
QByteArray Corrupt(QByteArray text, qsizetype at, char c) {
    text[at] = c;
    return text;
}

// One row of the table. The content is a function, so a file is built when its test runs and not
// when the table is registered, which matters for the rows with 65537 records. The later members
// have defaults, so a refusal row can stop after its message.
struct Case {
    const char* name;
    std::function<QByteArray()> content;
    // Part of the refusal; empty: the file loads.
    std::string refusal = {};
    // The exact number of warnings a loading file must produce, not a minimum; a row that leaves
    // it out expects none.
    std::size_t warnings = 0;
    // Bytes the image must hold; every other checked address is erased.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes = {};
};

// googletest finds this through the argument's type and prints the row's name in its messages;
// without it the struct would be shown as a dump of raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ImageFileCase : public ::testing::TestWithParam<Case> {};

// A row with a refusal must throw and is judged by its message; a row without one must load, and
// the whole image is then checked, not just the bytes it lists.
TEST_P(ImageFileCase, LoadsOrRefuses) {
    const Case& c = GetParam();
    // The content is passed in directly, so the name serves for messages, source and label. HEX,
    // S-record and raw rows share it, so the format has to be recognised from the content.
    const std::string name = "/plant/line4/image.file";
    if (!c.refusal.empty()) {
        try {
            ImageLoader::FromBytes(c.content(), name);
            // Reached when no exception came. FAIL records the failure and leaves the test; an
            // exception of another type passes the handler below and is reported by googletest as
            // a failure too.
            FAIL() << "loaded, but should refuse with: " << c.refusal;
        } catch (const platform::RunTimeError& error) {
            const std::string text = error.Description();
            // Searching backwards from position 0 can match at the start alone, so this is a
            // prefix test: the message must begin with the file name and a colon.
            EXPECT_EQ(text.rfind(name + ": ", 0), 0u) << text;
            EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << "one line: " << text;
        }
        return;
    }
    const FirmwareImage image = ImageLoader::FromBytes(c.content(), name);
    // Fatal, because the code below indexes the image by flash address and would read outside a
    // shorter one.
    ASSERT_EQ(image.bytes.size(), FirmwareImage::Size);
    EXPECT_EQ(image.warnings.size(), c.warnings) << ::testing::PrintToString(image.warnings);
    for (const std::string& warning : image.warnings) {
        EXPECT_EQ(warning.rfind(name + ": warning: ", 0), 0u) << warning;
    }
    // Counts the bytes that differ from erased flash across the whole image. Comparing that total
    // with the row's own count exposes a stray byte at an address the row doesn't list.
    std::size_t notErased = 0;
    for (std::size_t a = 0; a < image.bytes.size(); ++a) {
        notErased += image.bytes[a] != 0xFF ? 1 : 0;
    }
    std::size_t expectedNotErased = 0;
    // A row may list an address with 0xFF to check it by name; it adds nothing to the total. In
    // hex_gaps_stay_erased, 0x13 is such an entry, so six entries expect five bytes that aren't
    // erased. An address listed twice would be counted twice.
    for (const auto& [address, value] : c.bytes) {
        EXPECT_EQ(image.bytes[address], value) << "at " << address;
        expectedNotErased += value != 0xFF ? 1 : 0;
    }
    EXPECT_EQ(notErased, expectedNotErased) << "bytes the file does not give are 0xFF";
    // The digest is taken over the expanded flash image, not the file's text, so a HEX file and a
    // raw file with the same contents share one digest.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(image.bytes.data()),
                                                static_cast<qsizetype>(image.bytes.size())),
                                 QCryptographicHash::Sha256);
    EXPECT_EQ(image.sha256, digest.toHex().toStdString());
    // The label is the last part of the path, while the source keeps the path whole.
    EXPECT_EQ(image.label, "image.file");
    EXPECT_EQ(image.source, name);
}

// The closing lambda turns each row's name into the test's name, so names must be unique and hold
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, ImageFileCase,
    ::testing::Values(
        Case{"raw_exact",
             [] {
                 // 524288 is 0x80000, the full flash size, so 0x7FFFE is the last byte but one. It
                 // loads without a warning, whereas data at 0x7FFFF earns one in the next raw row.
                 return Raw(524288, {{0x100, 0x12}, {0x7FFFE, 0x34}});
             },
             "",
             0,
             {{0x100, 0x12}, {0x7FFFE, 0x34}}},
        Case{"raw_one_short", [] { return Raw(524287); }, "wrong size: 524287 bytes"},
        Case{"raw_one_long", [] { return Raw(524289); }, "wrong size: 524289 bytes"},
        Case{"empty", [] { return QByteArray(); }, "wrong size: 0 bytes"},
        Case{"binary_garbage", [] { return QByteArray("\x01\x02\x00\x7F\xFE", 5); },
             "wrong size: 5 bytes"},
        Case{"text_garbage", [] { return QByteArray("firmware v5\nsee the manual\n"); },
             "unknown format"},
        Case{"raw_never_sent_data",
             [] {
                 // Four bytes give three warnings: 0 and 7 share the range below 8, while 0xC000
                 // and 0x7FFFF each fall in a range of their own. The bytes are still kept in the
                 // image.
                 return Raw(524288, {{0, 0x00}, {7, 0x01}, {0xC000, 0x02}, {0x7FFFF, 0x03}});
             },
             "",
             3,
             {{0, 0x00}, {7, 0x01}, {0xC000, 0x02}, {0x7FFFF, 0x03}}},
        Case{"hex_gaps_stay_erased",
             [] {
                 // The upper address 7 moves the second data record to 0x70000 + 0xFFFC = 0x7FFFC.
                 // The first comes before it and stays at 0x10.
                 return Hex(0, 0x0010, {1, 2, 3}) + HexLinear(0x0007) + Hex(0, 0xFFFC, {4, 5}) +
                        HexEnd;
             },
             "",
             0,
             {{0x10, 1}, {0x11, 2}, {0x12, 3}, {0x13, 0xFF}, {0x7FFFC, 4}, {0x7FFFD, 5}}},
        Case{"hex_segment_address",
             [] {
                 // A segment record's value is multiplied by 16: 0x1000 becomes 0x10000, and the
                 // record's offset 0x20 makes 0x10020.
                 return Hex(0x02, 0, {0x10, 0x00}) + Hex(0, 0x0020, {0xAA}) + HexEnd;
             },
             "",
             0,
             {{0x10020, 0xAA}}},
        Case{"hex_start_records_ignored",
             [] {
                 // Types 3 and 5 name where execution starts and carry no flash data. Their four
                 // bytes must not land at address 0, which the count of bytes that aren't erased
                 // would reveal.
                 return Hex(0x03, 0, {0, 0, 0, 0}) + Hex(0x05, 0, {0, 0, 1, 0}) +
                        Hex(0, 0x40, {9}) + HexEnd;
             },
             "",
             0,
             {{0x40, 9}}},
        Case{"hex_crlf_lines",
             [] { return QByteArray(Hex(0, 0x20, {7}) + HexEnd).replace("\n", "\r\n"); },
             "",
             0,
             {{0x20, 7}}},
        Case{"hex_bad_checksum", [] { return Corrupt(Hex(0, 0x20, {7}), 11, '0') + HexEnd; },
             "line 1: checksum mismatch"},
        Case{"hex_no_end_record", [] { return Hex(0, 0x20, {7}); }, "no end record (:00000001FF)"},
        Case{"hex_text_after_end", [] { return Hex(0, 0x20, {7}) + HexEnd + Hex(0, 0x30, {1}); },
             "line 3: text after the end record"},
        Case{"hex_past_the_flash", [] { return HexLinear(0x0008) + Hex(0, 0, {1}) + HexEnd; },
             "line 2: data at 0x00080000 lies past the end of the flash"},
        Case{"hex_runs_over_the_end",
             [] {
                 // The record starts inside the flash: its bytes go to 0x7FFFE, 0x7FFFF and
                 // 0x80000. The refusal names the first address outside, not the record's start.
                 return HexLinear(0x0007) + Hex(0, 0xFFFE, {1, 2, 3}) + HexEnd;
             },
             "data at 0x00080000 lies past the end"},
        Case{"hex_unknown_type", [] { return Hex(0x06, 0, {1}) + HexEnd; },
             "line 1: unknown record type 6"},
        Case{"hex_not_a_digit", [] { return Corrupt(Hex(0, 0x20, {7}), 9, 'G') + HexEnd; },
             "line 1: 'G' is not a hex digit"},
        Case{"hex_count_disagrees", [] { return QByteArray(":0200000001FD\n") + HexEnd; },
             "the byte count says 2 data bytes"},
        Case{"hex_end_with_data", [] { return Hex(0x01, 0, {1}); }, "must carry 0 data bytes"},
        Case{"hex_same_byte_twice", [] { return Hex(0, 0x20, {1}) + Hex(0, 0x20, {2}) + HexEnd; },
             "address 0x00000020 is given twice"},
        Case{"hex_same_value_twice_is_fine",
             [] { return Hex(0, 0x20, {1}) + Hex(0, 0x20, {1}) + HexEnd; },
             "",
             0,
             {{0x20, 1}}},
        Case{"hex_never_sent_ranges",
             [] {
                 // The bytes at 0xC000 and 0xC001 share one warning, so four bytes again give
                 // three. The upper address comes after the first two data records and applies to
                 // the last alone.
                 return Hex(0, 0x0000, {0x01}) + Hex(0, 0xC000, {0x02, 0x03}) + HexLinear(0x0007) +
                        Hex(0, 0xFFFF, {0x04}) + HexEnd;
             },
             "",
             3,
             {{0, 1}, {0xC000, 2}, {0xC001, 3}, {0x7FFFF, 4}}},
        Case{"hex_erased_bytes_in_the_gap_are_no_data",
             [] {
                 // A written 0xFF is the same as erased flash, so data in a range that earns a
                 // warning elsewhere gives none here. The empty byte list demands a wholly erased
                 // image.
                 return Hex(0, 0xC000, {0xFF, 0xFF}) + HexEnd;
             },
             "",
             0,
             {}},
        Case{"srec_s1_with_header_and_count",
             [] {
                 // The S0 header also has address 0, but its text must not reach the image. The 2
                 // in the S5 record is the number of data records, and the header isn't one of
                 // them.
                 return SRec(0, 0, {'u', 'l', 'v', 'o'}) + SRec(1, 0x0100, {1, 2}) +
                        SRec(1, 0x0200, {3}) + SRec(5, 2, {}) + SRec(9, 0, {});
             },
             "",
             0,
             {{0x100, 1}, {0x101, 2}, {0x200, 3}}},
        Case{"srec_s2_s8",
             [] {
                 return SRec(2, 0x07FFF0, {5, 6}) + SRec(8, 0, {});
             },
             "",
             0,
             {{0x7FFF0, 5}, {0x7FFF1, 6}}},
        Case{"srec_s3_s7",
             [] { return SRec(3, 0x00012345, {7}) + SRec(7, 0, {}); },
             "",
             0,
             {{0x12345, 7}}},
        Case{"srec_bad_checksum",
             [] { return Corrupt(SRec(1, 0x100, {1}), 9, '0') + SRec(9, 0, {}); },
             "line 1: checksum mismatch"},
        Case{"srec_no_end_record", [] { return SRec(1, 0x100, {1}); },
             "no end record (S7, S8 or S9)"},
        // A count of every data record as the last record shows the file is whole.
        Case{"srec_count_without_end_record",
             [] {
                 // S1 and S2 records count together towards the S5, and the S0 doesn't: two data
                 // records match the count of 2.
                 return SRec(0, 0, {'u'}) + SRec(1, 0x100, {1}) + SRec(2, 0x200, {2}) +
                        SRec(5, 2, {});
             },
             "",
             0,
             {{0x100, 1}, {0x200, 2}}},
        Case{"srec_s6_count_without_end_record",
             [] { return SRec(1, 0x100, {1}) + SRec(6, 1, {}) + "\r\n\n"; },
             "",
             0,
             {{0x100, 1}}},
        Case{"srec_counts_mid_file_and_at_the_end",
             [] {
                 // A count covers the data records so far, not those since the previous count: 1
                 // after the first, then 2 at the end, although the address widths differ.
                 return SRec(1, 0x100, {1}) + SRec(5, 1, {}) + SRec(3, 0x200, {2}) + SRec(6, 2, {});
             },
             "",
             0,
             {{0x100, 1}, {0x200, 2}}},
        Case{"srec_data_after_the_last_count",
             [] { return SRec(1, 0x100, {1}) + SRec(5, 1, {}) + SRec(1, 0x200, {2}); },
             "line 3: the file has no end record (S7, S8 or S9) and no record count (S5 or S6) "
             "after its last data record: it may be cut short"},
        Case{"srec_cut_inside_the_count", [] { return SRec(1, 0x100, {1}) + "S5030001\n"; },
             "line 2: the byte count does not match"},
        Case{"srec_s5_count_too_narrow_without_end_record",
             [] {
                 // 65537 is one more than an S5's two bytes can tell apart, so its count of 1
                 // would also fit a file with a single record. With no end record, that ambiguity
                 // is reason to refuse. Repeating one identical record is allowed, so the
                 // repetition itself causes no refusal.
                 QByteArray text;
                 for (int i = 0; i < 65537; ++i) {
                     text += SRec(1, 0x100, {1});
                 }
                 return text + SRec(5, 1, {});
             },
             "line 65538: the file has no end record (S7, S8 or S9) and its last count record is "
             "too narrow for its 65537 data records"},
        Case{"srec_s5_count_modulo_with_end_record",
             [] {
                 // The same data and count as the row before, now closed by an S9. The end record
                 // shows the file is whole, and the count needs to agree modulo 65536 only: 65537
                 // leaves 1.
                 QByteArray text;
                 for (int i = 0; i < 65537; ++i) {
                     text += SRec(1, 0x100, {1});
                 }
                 return text + SRec(5, 1, {}) + SRec(9, 0, {});
             },
             "",
             0,
             {{0x100, 1}}},
        Case{"srec_text_after_end",
             [] { return SRec(1, 0x100, {1}) + "\n" + SRec(9, 0, {}) + SRec(1, 0x200, {2}); },
             "line 4: text after the end record"},
        Case{"srec_count_disagrees",
             [] { return SRec(1, 0x100, {1}) + SRec(5, 3, {}) + SRec(9, 0, {}); },
             "line 2: the count record says 3 data records, the file holds 1"},
        Case{"srec_past_the_flash", [] { return SRec(3, 0x80000, {1}) + SRec(7, 0, {}); },
             "data at 0x00080000 lies past the end"},
        Case{"srec_reserved_s4", [] { return QByteArray("S4030000FC\n") + SRec(9, 0, {}); },
             "unknown record type S4"},
        Case{"srec_length_disagrees", [] { return QByteArray("S1050100010\n") + SRec(9, 0, {}); },
             "line 1:"},
        Case{"srec_never_sent",
             [] { return SRec(1, 0xC100, {0}) + SRec(9, 0, {}); },
             "",
             1,
             {{0xC100, 0}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Refusals that come from the file system, not the content.
TEST(ImageFile, UnreadableFilesAreRefusedWithTheSystemsReason) {
    QTemporaryDir dir;
    const std::string missing = dir.filePath("missing.hex").toStdString();
    try {
        ImageLoader::FromFile(missing);
        FAIL() << "a missing file loaded";
    } catch (const platform::RunTimeError& error) {
        // The whole message is compared: the path, the fixed words and the system's reason.
        EXPECT_EQ(error.Description(), missing + ": cannot be read: No such file or directory");
    }
    try {
        // A folder exists but can't be read as a file. Just the fixed words are checked here, not
        // the reason after them.
        ImageLoader::FromFile(dir.path().toStdString());
        FAIL() << "a folder loaded";
    } catch (const platform::RunTimeError& error) {
        EXPECT_NE(error.Description().find("cannot be read"), std::string::npos)
            << error.Description();
    }
    const QString locked = dir.filePath("locked.bin");
    QFile file(locked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A full-size raw image would load if it could be read, so the permissions are what this
    // refusal tests.
    file.write(Raw(524288));
    file.close();
    // An empty permission set leaves mode 0, so even the owner can't open the file. It has to come
    // after the writing is done.
    file.setPermissions(QFileDevice::Permissions());
    // Root reads files whatever their mode: the load runs with that privilege lowered.
    const Unprivileged user;
    if (!user.Lowered()) {
        // The skip comes after the missing-file and folder checks, so those have run even where
        // the privilege can't be lowered.
        GTEST_SKIP() << user.Failure();
    }
    try {
        ImageLoader::FromFile(locked.toStdString());
        FAIL() << "an unreadable file loaded";
    } catch (const platform::RunTimeError& error) {
        EXPECT_EQ(error.Description(),
                  locked.toStdString() + ": cannot be read: Permission denied");
    }
}

TEST(ImageFile, AFileOnDiskLoadsAsItsBytesWould) {
    QTemporaryDir dir;
    const QString path = dir.filePath("line.hex");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Hex(0, 0x0100, {0x5A}) + HexEnd);
    // Closing flushes QFile's buffer; loading before that could find an empty or partial file.
    file.close();
    const FirmwareImage image = ImageLoader::Load(path.toStdString());
    EXPECT_EQ(image.bytes[0x100], 0x5A);
    EXPECT_EQ(image.label, "line.hex");
}

TEST(ImageFile, TheEmbeddedImageIsTheWholeFlashWithItsLabel) {
    const FirmwareImage image = ImageLoader::Load("");
    ASSERT_EQ(image.bytes.size(), FirmwareImage::Size);
    // An image from disk has its path as source; the built-in one has this fixed word.
    EXPECT_EQ(image.source, "embedded");
    EXPECT_FALSE(image.label.empty());
    EXPECT_TRUE(image.warnings.empty());
    // SHA-256 has 32 bytes, written as 64 hex digits.
    EXPECT_EQ(image.sha256.size(), 64u);
}

// The readers themselves are pure functions over bytes: no file, no process end.
TEST(ImageReaders, HandBackChunksInFileOrder) {
    // The upper address record yields no chunk of its own. It shows up in the next chunk's
    // address, 1 * 0x10000 + 0, so three records before the end give two chunks.
    const ImageChunks hex =
        ParseIntelHex(Hex(0, 0x0200, {1, 2}) + HexLinear(0x0001) + Hex(0, 0x0000, {3}) + HexEnd);
    ASSERT_EQ(hex.size(), 2u);
    EXPECT_EQ(hex[0].address, 0x200u);
    EXPECT_EQ(hex[1].address, 0x10000u);
    const ImageChunks srec = ParseSRecord(SRec(2, 0x030000, {9, 9, 9}) + SRec(8, 0, {}));
    ASSERT_EQ(srec.size(), 1u);
    EXPECT_EQ(srec[0].address, 0x30000u);
    EXPECT_EQ(srec[0].bytes.size(), 3u);
    // The readers get no file name, so they throw their own error type rather than the loader's
    // RunTimeError. The explicit length 3 matters: taken as a C string, the literal would end at
    // its first zero byte and be empty.
    EXPECT_THROW(ParseIntelHex(QByteArray("\0\0\0", 3)), ImageFormatError);
    EXPECT_THROW(ParseSRecord(QByteArray("S")), ImageFormatError);
}

} // namespace
