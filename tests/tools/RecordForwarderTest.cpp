// The forwarder against a line store of the test's own: every record of the folder once, a
// second pass resuming from what the store holds, old records without seq or record_id sent
// once, lines that are not records named and counted, and a station name used on two PCs found
// whether the other PC is ahead or sends at the same moment.
#include "tools/ulvo-line/RecordForwarder.h"
#include "records/RotatedFileCompressor.h"
#include "store/StoreConnection.h"
#include "tests/support/LineStore.h"
#include "tools/ulvo-line/RecordSender.h"
#include "tools/ulvo-line/StoreRowScanner.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordForwarderTest : public ::testing::Test {
protected:
    std::string Folder() const { return dir_.path().toStdString(); }

    void Append(const std::string& name, const std::string& text) {
        QFile file(dir_.filePath(QString::fromStdString(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    // Records of ST-01 with seq first..last, one a line.
    std::string Numbered(std::int64_t first, std::int64_t last,
                         const std::string& station = "ST-01") {
        std::string text;
        for (std::int64_t seq = first; seq <= last; ++seq) {
            text += RecordLine(station, seq, "SN-" + std::to_string(seq), FreshRecordId()) + "\n";
        }
        return text;
    }

    // One catch-up of a fresh forwarder, as a forwarder started again makes.
    RecordForwarder::Counts CatchUp() {
        store::StoreConnection connection(store_.Conninfo(), store::StoreBounds{});
        RecordSender sender(connection, "ST-01");
        RecordForwarder forwarder(
            Folder(), "ST-01", "pc-here",
            [this](const std::string& line) { told_.push_back(line); },
            [this](std::int64_t seq) { committed_.push_back(seq); });
        EXPECT_EQ(forwarder.CatchUp(sender, nullptr), RecordForwarder::End::Done);
        return forwarder.Pass();
    }

    LineStore store_;
    QTemporaryDir dir_;
    std::vector<std::string> told_;
    std::vector<std::int64_t> committed_;
};

TEST_F(RecordForwarderTest, SendsEveryRecordOnceAndResumesFromWhatTheStoreHolds) {
    Append("downloads-000001.jsonl", Numbered(1, 20));
    ASSERT_FALSE(RotatedFileCompressor::Compress(Folder() + "/downloads-000001.jsonl"));
    Append("downloads.jsonl", Numbered(21, 30));
    const RecordForwarder::Counts first = CatchUp();
    EXPECT_EQ(first.sent, 30u);
    EXPECT_EQ(first.stored, 30);
    EXPECT_EQ(store_.Seqs("ST-01"), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,"
                                    "24,25,26,27,28,29,30");
    ASSERT_FALSE(committed_.empty());
    EXPECT_EQ(committed_.back(), 30);

    Append("downloads.jsonl", Numbered(31, 35));
    const RecordForwarder::Counts second = CatchUp();
    EXPECT_EQ(second.held, 30u);
    EXPECT_EQ(second.sent, 5u);
    EXPECT_EQ(store_.Rows(), 35);
    EXPECT_EQ(store_.Doubled(), 0);
    EXPECT_EQ(store_.Sql("SELECT host FROM ulvo.records GROUP BY host"), "pc-here");
    EXPECT_TRUE(told_.empty());
}

TEST_F(RecordForwarderTest, SendsOldRecordsOnceUnderTheStationsName) {
    const std::string unnamed = RecordLine("", 0, "SN-old-1", "");
    const std::string named = RecordLine("", 0, "SN-old-2", FreshRecordId());
    Append("downloads.jsonl", unnamed + "\n" + named + "\n");
    // Only old records: each pass sends them again, and the store keeps each once.
    EXPECT_EQ(CatchUp().sent, 2u);
    EXPECT_EQ(CatchUp().stored, 0);
    EXPECT_EQ(store_.Sql("SELECT count(*) FROM ulvo.records WHERE seq IS NULL AND station = "
                         "'ST-01' AND record_id = '" +
                         StoreRowScanner::NamedRecordId(unnamed) + "'"),
              "1");

    Append("downloads.jsonl", Numbered(1, 3));
    const RecordForwarder::Counts numbered = CatchUp();
    EXPECT_EQ(numbered.sent, 5u);
    EXPECT_EQ(numbered.stored, 3);
    // Once the store holds a numbered record, the old ones before it were sent.
    const RecordForwarder::Counts after = CatchUp();
    EXPECT_EQ(after.sent, 0u);
    EXPECT_EQ(after.held, 5u);
    EXPECT_EQ(store_.Rows("ST-01"), 5);
}

TEST_F(RecordForwarderTest, NamesAndCountsEveryLineThatIsNotARecord) {
    Append("downloads.jsonl",
           Numbered(1, 2) + "{\"program\":\"ulvo-flash\", cut short\n" + Numbered(3, 3));
    const RecordForwarder::Counts pass = CatchUp();
    EXPECT_EQ(pass.sent, 3u);
    EXPECT_EQ(pass.notRecords, 1u);
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find("downloads.jsonl line 3: not a record"), std::string::npos) << told_[0];
}

TEST_F(RecordForwarderTest, FindsTheStationNameOnAPcThatIsAhead) {
    // The other PC has sent seq 1 to 3 of ST-01 already; this folder's 1 to 5 are its own.
    for (int seq = 1; seq <= 3; ++seq) {
        store_.Sql("INSERT INTO ulvo.records (record_id, station, seq, host, program, port, "
                   "started, ended, ok) VALUES ('" +
                   FreshRecordId() + "', 'ST-01', " + std::to_string(seq) +
                   ", 'pc-there', 'ulvo-flash', 'COM1', now(), now(), true)");
    }
    Append("downloads.jsonl", Numbered(1, 5));
    store::StoreConnection connection(store_.Conninfo(), store::StoreBounds{});
    RecordSender sender(connection, "ST-01");
    RecordForwarder forwarder(
        Folder(), "ST-01", "pc-here", [](const std::string&) {}, [](std::int64_t) {});
    try {
        forwarder.CatchUp(sender, nullptr);
        FAIL() << "no clash found";
    } catch (const StationClash& clash) {
        EXPECT_EQ(clash.Seq(), 3);
        EXPECT_EQ(clash.Here().host, "pc-here");
        EXPECT_EQ(clash.Stored().host, "pc-there");
        EXPECT_EQ(clash.Here().line, 3u);
        const std::string line = clash.what();
        EXPECT_NE(line.find("pc-here"), std::string::npos) << line;
        EXPECT_NE(line.find("pc-there"), std::string::npos) << line;
        EXPECT_NE(line.find(clash.Stored().record_id), std::string::npos) << line;
    }
    EXPECT_EQ(store_.Rows(), 3);
}

TEST_F(RecordForwarderTest, FindsTheStationNameOfAPcSendingTheSameSeq) {
    const std::string theirs = FreshRecordId();
    store_.Sql("INSERT INTO ulvo.records (record_id, station, seq, host, program, port, started, "
               "ended, ok) VALUES ('" +
               theirs + "', 'ST-01', 7, 'pc-there', 'ulvo-flash', 'COM1', now(), now(), true)");
    StoreRowScanner scanner("ST-01");
    StoreRow row;
    StoreRowBatch batch("pc-here");
    for (std::int64_t seq : {6, 7, 8}) {
        ASSERT_EQ(scanner.Scan(RecordLine("ST-01", seq, "SN", FreshRecordId()), row), nullptr);
        batch.Add(row, "downloads.jsonl", static_cast<std::uint64_t>(seq));
    }
    store::StoreConnection connection(store_.Conninfo(), store::StoreBounds{});
    RecordSender sender(connection, "ST-01");
    try {
        sender.Send(batch);
        FAIL() << "no clash found";
    } catch (const StationClash& clash) {
        EXPECT_EQ(clash.Seq(), 7);
        EXPECT_EQ(clash.Stored().record_id, theirs);
        EXPECT_EQ(clash.Here().line, 7u);
    }
    // Nothing of the batch went in, and the connection goes on.
    EXPECT_EQ(store_.Rows(), 1);
    EXPECT_EQ(sender.StoredSeq("ST-01"), 7);
}

} // namespace
