// The pieces the yield report counts with: the strict record scanner, busy time as a union of
// intervals, and the compact set of units.
#include "records/BusyTime.h"
#include "records/RecordScanner.h"
#include "records/UnitSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string Times =
    R"("started":"2026-12-01T08:00:00.000+01:00","ended":"2026-12-01T08:05:00.250+01:00")";

TEST(RecordScanner, ReadsAFlatRecordAndRefusesWhatIsNotOne) {
    const struct {
        std::string line;
        bool accepted;
    } cases[] = {
        {"{" + Times + R"(,"ok":true,"port":"COM3","unit":"SN-1"})", true},
        {"{ " + Times + R"( , "ok" : false , "status" : null , "resends" : -0.5e3 } )", true},
        {"{" + Times + R"(,"ok":true,"unit":"A\u00e9\ud83d\ude00\n"})", true},
        {"{" + Times + R"(,"ok":"true"})", false},                  // ok as text
        {"{" + Times + R"(,"ok":true,"ok":true})", false},          // a field twice
        {"{" + Times + R"(,"ok":true,"x":{"a":1}})", false},        // nested
        {"{" + Times + R"(,"ok":true,"x":[]})", false},             // nested
        {"{" + Times + R"(,"ok":true,"port":7})", false},           // a text field as a number
        {"{" + Times + R"(,"ok":true,"unit":"\ud83d"})", false},    // a lone surrogate
        {"{" + Times + ",\"ok\":true,\"unit\":\"\xc3\"}", false},   // UTF-8 cut short
        {"{" + Times + ",\"ok\":true,\"unit\":\"a\tb\"}", false},   // a raw control character
        {"{" + Times + R"(,"ok":true,"n":01})", false},             // a leading zero
        {"{" + Times + R"(,"ok":true,"n":5E24288})", false},        // past a double
        {"{" + Times + R"(,"ok":true,"n":1e-999})", false},         // below a double
        {"{" + Times + R"(,"ok":true,})", false},                   // a trailing comma
        {"{" + Times + R"(,"ok":true} x)", false},                  // something after it
        {R"({"started":"2026-12-01T08:00:00.000+01:00","ok":true})", false}, // no end
        {R"({"started":"2026-02-29T08:00:00Z","ended":"2026-03-01T08:00:00Z","ok":true})",
         false}, // no 29 February in 2026
        {R"({"started":"2026-12-01T08:00:00","ended":"2026-12-01T08:00:00Z","ok":true})",
         false}, // no offset
        {"{" + Times + R"(,"ok":true,"station":"ST-01","seq":9007199254740993})", true},
        {"{" + Times + R"(,"ok":true,"seq":0})", false},             // numbers start at 1
        {"{" + Times + R"(,"ok":true,"seq":-3})", false},            // a sign
        {"{" + Times + R"(,"ok":true,"seq":1.5})", false},           // a fraction
        {"{" + Times + R"(,"ok":true,"seq":1e3})", false},           // an exponent
        {"{" + Times + R"(,"ok":true,"seq":"7"})", false},           // as text
        {"{" + Times + R"(,"ok":true,"seq":null})", false},          // null
        {"{" + Times + R"(,"ok":true,"seq":99999999999999999999})", false}, // past int64
        {"{" + Times + R"(,"ok":true,"seq":1,"seq":2})", false},     // twice
        {"{" + Times + R"(,"ok":true,"station":7})", false},         // a name as a number
        {"{" + Times + R"(,"ok":true,"record_id":null})", false},    // an id as null
        {"", false},
    };
    for (const auto& c : cases) {
        RecordScanner scanner;
        ScannedRecord record;
        const char* why = scanner.Scan(c.line, record);
        EXPECT_EQ(why == nullptr, c.accepted) << c.line << ": " << (why ? why : "accepted");
    }
    RecordScanner scanner;
    ScannedRecord record;
    ASSERT_EQ(scanner.Scan("{" + Times + R"(,"ok":true,"unit":"A\u00e9\ud83d\ude00\n"})", record),
              nullptr);
    EXPECT_EQ(record.unit, "A\xc3\xa9\xf0\x9f\x98\x80\n");
    EXPECT_EQ(record.port, "") << "a field the line has not is empty";
    // 2026-12-01T07:00:00Z and five minutes and a quarter second later.
    EXPECT_EQ(record.started, 1796108400000);
    EXPECT_EQ(record.ended, 1796108400000 + 300250);
    EXPECT_EQ(record.seq, 0) << "a record from before numbering has none";
    EXPECT_EQ(record.station, "");
    EXPECT_EQ(record.record_id, "");
}

// A numbered record's identity, and nothing of it kept into the next line read.
TEST(RecordScanner, ReadsARecordsIdStationAndSeq) {
    RecordScanner scanner;
    ScannedRecord record;
    ASSERT_EQ(scanner.Scan("{" + Times +
                               R"(,"ok":true,"record_id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427",)"
                               R"("station":"Linie 3 – 7","seq":9007199254740993})",
                           record),
              nullptr);
    EXPECT_EQ(record.record_id, "1b4e28ba-2fa1-41d2-883f-0016d3cca427");
    EXPECT_EQ(record.station, "Linie 3 \xe2\x80\x93 7");
    EXPECT_EQ(record.seq, 9007199254740993);
    ASSERT_EQ(scanner.Scan("{" + Times + R"(,"ok":false})", record), nullptr);
    EXPECT_EQ(record.record_id, "");
    EXPECT_EQ(record.station, "");
    EXPECT_EQ(record.seq, 0);
}

TEST(BusyTime, IsTheUnionOfTheIntervals) {
    using Intervals = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const struct {
        const char* name;
        Intervals intervals;
        std::int64_t busy;
    } cases[] = {
        {"none", {}, 0},
        {"apart", {{0, 10}, {20, 30}}, 20},
        {"overlapping", {{0, 10}, {5, 15}}, 15},
        {"touching", {{0, 10}, {10, 20}}, 20},
        {"one inside another", {{0, 100}, {10, 20}}, 100},
        {"out of order, bridging two", {{0, 10}, {20, 30}, {5, 25}}, 30},
        {"empty and backwards", {{5, 5}, {9, 3}}, 0},
    };
    for (const auto& c : cases) {
        BusyTime busy;
        for (const auto& [from, to] : c.intervals) {
            busy.Add(from, to);
        }
        EXPECT_EQ(busy.Milliseconds(), c.busy) << c.name;
    }
}

TEST(BusyTime, StaysExactPastTheOpenStretchesForRecordsInOrder) {
    BusyTime busy;
    constexpr int Stretches = 5 * static_cast<int>(BusyTime::MaxOpenStretches);
    for (int i = 0; i < Stretches; ++i) {
        // Two ports overlapping, then an idle gap: 15 busy of every 20.
        busy.Add(i * 20, i * 20 + 10);
        busy.Add(i * 20 + 5, i * 20 + 15);
    }
    EXPECT_EQ(busy.Milliseconds(), static_cast<std::int64_t>(Stretches) * 15);
}

TEST(UnitSet, CountsEachUnitOnceWithItsFirstAndAnyPass) {
    UnitSet units;
    constexpr int Units = 200000;
    for (int i = 0; i < Units; ++i) {
        // Every third unit fails first; every sixth never passes.
        const std::string unit = "SN-" + std::to_string(i);
        EXPECT_TRUE(units.Add(unit, i % 3 != 0));
        if (i % 3 == 0) {
            EXPECT_FALSE(units.Add(unit, i % 6 != 0));
        }
    }
    EXPECT_EQ(units.Size(), static_cast<std::size_t>(Units));
    int firstPassed = 0;
    int passed = 0;
    int seen = 0;
    units.ForEach([&](UnitSet::State s) {
        ++seen;
        firstPassed += s.firstPassed ? 1 : 0;
        passed += s.passed ? 1 : 0;
    });
    EXPECT_EQ(seen, Units);
    EXPECT_EQ(firstPassed, Units - (Units + 2) / 3);
    EXPECT_EQ(passed, Units - (Units + 5) / 6);
    // 8 bytes a slot, at most 8/7 slots per unit rounded up to a power of two.
    EXPECT_LE(units.Bytes(), 262144u * 8);
}

} // namespace
