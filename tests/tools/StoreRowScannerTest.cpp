// A records-file line as the line store's row: every column from a record as the programs write
// it, records from before record_id, station and seq, and the lines the store cannot keep, each
// told why.
#include "tools/ulvo-line/StoreRowScanner.h"
#include "records/DownloadRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hands single record lines to Scan and compares the row it fills, or asks for a reason where the
// line must be refused. Scan answers nullptr once the row is filled, and otherwise the text that
// says why not. Base is a JSON object left open, so a test that builds on it adds its own fields
// and the closing brace. It leaves out record_id, station, seq and status, so the tests can show
// these both given and missing.
const std::string Base =
    R"({"program":"ulvo-flash","port":"COM3","device":"/dev/ttyUSB0","device_id":"usb-FTDI",)"
    R"("slot":"pci-0:1","unit":"SN-7","image_label":"Ulvo 5.01.002","image_source":"embedded",)"
    R"("image_sha256":"ab","image_size":524288,"started":"2026-12-16T01:27:00.123+01:00",)"
    R"("ended":"2026-12-16T01:28:00.000+01:00","ok":false,"resends":3,"timeouts":2,)"
    R"("bytes_sent":4096,"reason":"Firmware write operation failed.","outcome":"nack")";

TEST(StoreRowScannerTest, TakesEveryColumnOfARecord) {
    StoreRowScanner scanner("ST-01");
    // One row serves both scans below, so that values left over from the first would show in the
    // second.
    StoreRow row;
    const std::string line = Base +
                             R"(,"status":7,"record_id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427",)"
                             R"("station":"ST-09","seq":42})";
    ASSERT_EQ(scanner.Scan(line, row), nullptr);
    EXPECT_EQ(row.record_id, "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    EXPECT_EQ(row.station, "ST-09");
    EXPECT_EQ(row.seq, 42);
    EXPECT_EQ(row.program, "ulvo-flash");
    EXPECT_EQ(row.port, "COM3");
    EXPECT_EQ(row.device, "/dev/ttyUSB0");
    EXPECT_EQ(row.device_id, "usb-FTDI");
    EXPECT_EQ(row.slot, "pci-0:1");
    EXPECT_EQ(row.unit, "SN-7");
    EXPECT_EQ(row.image_label, "Ulvo 5.01.002");
    EXPECT_EQ(row.image_source, "embedded");
    EXPECT_EQ(row.image_sha256, "ab");
    EXPECT_EQ(row.image_size, 524288);
    EXPECT_EQ(row.started, "2026-12-16T01:27:00.123+01:00");
    EXPECT_EQ(row.ended, "2026-12-16T01:28:00.000+01:00");
    EXPECT_FALSE(row.ok);
    EXPECT_EQ(row.outcome, "nack");
    EXPECT_EQ(row.status, 7);
    EXPECT_EQ(row.reason, "Firmware write operation failed.");
    EXPECT_EQ(row.resends, 3);
    EXPECT_EQ(row.timeouts, 2);
    EXPECT_EQ(row.bytes_sent, 4096);

    // The next line's missing fields are not left over from this one.
    ASSERT_EQ(scanner.Scan(Base + "}", row), nullptr);
    // With no station in the line, the row takes the name the scanner was made with; the ST-09 of
    // the line before wins only where it is written.
    EXPECT_EQ(row.station, "ST-01");
    EXPECT_FALSE(row.seq);
    EXPECT_FALSE(row.status);
}

// The made-up id depends on the line's bytes alone: the same line gives the same id again, which
// lets a record sent twice be known as one. Changing only the status from null to 1 gives another
// id.
TEST(StoreRowScannerTest, NamesARecordWithoutRecordIdByItsBytes) {
    StoreRowScanner scanner("ST-01");
    StoreRow row;
    const std::string line = Base + R"(,"status":null})";
    ASSERT_EQ(scanner.Scan(line, row), nullptr);
    EXPECT_TRUE(StoreRowScanner::IsUuid(row.record_id));
    EXPECT_EQ(row.record_id, StoreRowScanner::NamedRecordId(line));
    // A status of null reads like a missing one: the row holds no value, not 0.
    EXPECT_FALSE(row.status);
    const std::string other = Base + R"(,"status":1})";
    EXPECT_NE(StoreRowScanner::NamedRecordId(other), row.record_id);
}

TEST(StoreRowScannerTest, ReadsWhatTheProgramsWrite) {
    DownloadRecord record;
    record.record_id = NewRecordId();
    record.program = "ulvo-station";
    record.port = "COM1";
    record.started = record.ended = QDateTime::currentDateTime();
    record.status = -3;
    // Tab, quotes, backslash and line feed need escaping in JSON, so the reason comes back equal
    // only if writer and scanner agree on the escapes.
    record.reason = "tab\there, a \"quote\", a back\\slash, line\nfeed";
    const QByteArray line = record.ToJsonLine();
    StoreRowScanner scanner("ST-01");
    StoreRow row;
    // The view leaves off the last byte, the line end, and points into line, which must outlive
    // the scan.
    ASSERT_EQ(scanner.Scan(std::string_view(line.constData(), line.size() - 1), row), nullptr);
    EXPECT_EQ(row.record_id, record.record_id);
    EXPECT_EQ(row.reason, record.reason);
    EXPECT_EQ(row.status, -3);
    EXPECT_EQ(row.started, IsoTimestamp(record.started));
}

struct Refused {
    const char* name;
    std::string line;
};

class StoreRowRefusalTest : public ::testing::TestWithParam<Refused> {};

TEST_P(StoreRowRefusalTest, TellsWhyTheLineIsNoRecordTheStoreCanKeep) {
    StoreRowScanner scanner("ST-01");
    StoreRow row;
    const char* why = scanner.Scan(GetParam().line, row);
    // Fatal, because the next check builds a string from the pointer and must not do so from
    // nullptr.
    ASSERT_NE(why, nullptr);
    EXPECT_GT(std::string(why).size(), 5u);
}

// A seq of 0, 1.5 or the text "12" is refused, and so is a seq given twice, since neither value
// can be preferred. Status may be negative, as the -3 above, but 4294967296 is 2 to the power of
// 32 and more than 32 bits hold.
INSTANTIATE_TEST_SUITE_P(
    Lines, StoreRowRefusalTest,
    ::testing::Values(Refused{"NotJson", "downloads went fine"},
                      Refused{"NoEndTime", R"({"started":"2026-12-16T01:27:00Z","ok":true})"},
                      Refused{"SeqZero", Base + R"(,"seq":0})"},
                      Refused{"SeqNotWhole", Base + R"(,"seq":1.5})"},
                      Refused{"SeqText", Base + R"(,"seq":"12"})"},
                      Refused{"SeqTwice", Base + R"(,"seq":1,"seq":2})"},
                      Refused{"CountBelowZero", Base + R"(,"image_size":-1})"},
                      Refused{"CountTooLarge", Base + R"(,"resends":99999999999999999999})"},
                      Refused{"StatusText", Base + R"(,"status":"x"})"},
                      Refused{"StatusTooLarge", Base + R"(,"status":4294967296})"},
                      Refused{"RecordIdNotUuid", Base + R"(,"record_id":"download-7"})"},
                      Refused{"DeviceNumber", Base + R"(,"device":5})"},
                      Refused{"StationBoolean", Base + R"(,"station":true})"},
                      Refused{"TextWithNul", Base + R"(,"unit":"SN\u0000-7"})"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return info.param.name; });

} // namespace
