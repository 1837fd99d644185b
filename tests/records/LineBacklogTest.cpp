// The records that wait for the line store, counted from a records folder: across the current
// file, moved-aside files plain and compressed, records without a seq and lines that are not
// records; read from the newest back only as far as the seq the store holds.
#include "records/LineBacklog.h"
#include "records/DownloadRecordLog.h"
#include "records/RotatedFileCompressor.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::int64_t FirstEndedMs = 1'798'700'000'000;

// The end time of record `seq`: a minute apart, so each row's oldest is told apart.
std::int64_t EndedOf(std::int64_t seq) {
    return FirstEndedMs + seq * 60'000;
}

std::string Iso(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms)
        .toOffsetFromUtc(3600)
        .toString(Qt::ISODateWithMs)
        .toStdString();
}

// A record line as the records file holds it; seq 0 writes none, as before stations numbered
// their records.
std::string Line(std::int64_t seq, std::size_t padding = 0) {
    std::string line = "{\"record_id\":\"id-" + std::to_string(seq) +
                       "\",\"station\":\"ST-01\",\"program\":\"ulvo-flash\",\"port\":\"COM1\"";
    if (seq > 0) {
        line += ",\"seq\":" + std::to_string(seq);
    }
    line += ",\"started\":\"" + Iso(EndedOf(seq) - 30'000) + "\",\"ended\":\"" + Iso(EndedOf(seq)) +
            "\",\"ok\":true,\"reason\":\"" + std::string(padding, 'r') + "\"}\n";
    return line;
}

std::string Lines(std::int64_t from, std::int64_t to) {
    std::string lines;
    for (std::int64_t seq = from; seq <= to; ++seq) {
        lines += Line(seq);
    }
    return lines;
}

class Folder {
public:
    std::string Path() const { return dir_.path().toStdString(); }
    std::string File(const std::string& name) const { return Path() + "/" + name; }
    void Write(const std::string& name, const std::string& text) const {
        QFile file(QString::fromStdString(File(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_EQ(file.write(text.data(), static_cast<qint64>(text.size())),
                  static_cast<qint64>(text.size()));
    }
    void Compress(const std::string& name) const {
        const auto failure = RotatedFileCompressor::Compress(File(name));
        ASSERT_FALSE(failure) << *failure;
    }

private:
    QTemporaryDir dir_;
};

// A station's history: an old unnumbered record, then seq 1 to 100 over a compressed file, a
// plain moved-aside file and the current file, with one line in the oldest file that is no
// record.
class StationHistory : public Folder {
public:
    StationHistory() {
        Write("downloads-000001.jsonl", Line(0) + Lines(1, 20) + "not a record\n" + Lines(21, 40));
        Compress("downloads-000001.jsonl");
        Write("downloads-000002.jsonl", Lines(41, 70));
        Write("downloads.jsonl", Lines(71, 100));
    }
};

struct StoredRow {
    const char* name;
    std::int64_t stored;
    std::uint64_t waiting;
    // The oldest file's bad line is met only when the reading goes back that far.
    std::uint64_t badLines;
};

void PrintTo(const StoredRow& row, std::ostream* out) {
    *out << row.name;
}

class Stored : public testing::TestWithParam<StoredRow> {};

TEST_P(Stored, CountsTheRecordsAboveTheStoredSeqAndTheOldestOfThem) {
    const StoredRow& row = GetParam();
    const StationHistory folder;
    const LineBacklog backlog = LineBacklog::Count(folder.Path(), row.stored);
    EXPECT_EQ(backlog.records, row.waiting);
    EXPECT_EQ(backlog.oldestEnded, row.waiting == 0 ? 0 : EndedOf(row.stored + 1));
    EXPECT_EQ(backlog.badLines, row.badLines);
    EXPECT_EQ(backlog.unreadableFiles, 0u);
    // However far back the reading went, the folder's last record is the newest it read.
    EXPECT_EQ(backlog.newestSeq, 100);
}

INSTANTIATE_TEST_SUITE_P(Rows, Stored,
                         testing::Values(StoredRow{"CaughtUp", 100, 0, 0},
                                         StoredRow{"InTheCurrentFile", 95, 5, 0},
                                         StoredRow{"AtTheCurrentFilesStart", 70, 30, 0},
                                         StoredRow{"IntoThePlainMovedFile", 60, 40, 0},
                                         StoredRow{"IntoTheCompressedFile", 30, 70, 1},
                                         StoredRow{"NothingStored", 0, 100, 1},
                                         // A store that holds more than the folder has (a folder
                                         // restored from an older copy) leaves nothing waiting.
                                         StoredRow{"AheadOfTheFolder", 500, 0, 0}),
                         [](const testing::TestParamInfo<StoredRow>& info) {
                             return info.param.name;
                         });

TEST(LineBacklog, AFolderThatIsNotThereHasNothingWaiting) {
    const Folder folder;
    const LineBacklog backlog = LineBacklog::Count(folder.File("absent"), 0);
    EXPECT_EQ(backlog.records, 0u);
    EXPECT_EQ(backlog.oldestEnded, 0);
}

TEST(LineBacklog, ACurrentFileJustMovedAsideIsReadInTheMovedFile) {
    const Folder folder;
    folder.Write("downloads-000001.jsonl", Lines(1, 10));
    const LineBacklog backlog = LineBacklog::Count(folder.Path(), 4);
    EXPECT_EQ(backlog.records, 6u);
    EXPECT_EQ(backlog.oldestEnded, EndedOf(5));
    EXPECT_EQ(backlog.newestSeq, 10);
}

// Compressed files read from their start: the newest of a compressed file is its last record
// even when the count stops in it.
TEST(LineBacklog, TheNewestSeqOfACompressedFileIsItsLast) {
    const Folder folder;
    folder.Write("downloads-000001.jsonl", Lines(1, 10));
    folder.Compress("downloads-000001.jsonl");
    const LineBacklog backlog = LineBacklog::Count(folder.Path(), 10);
    EXPECT_EQ(backlog.records, 0u);
    EXPECT_EQ(backlog.newestSeq, 10);
}

// Compression stopped after the compressed copy was whole and before the plain file went:
// both are there, and each record counts once.
TEST(LineBacklog, APlainFileBesideItsCompressedCopyCountsOnce) {
    const Folder folder;
    folder.Write("downloads-000001.jsonl", Lines(1, 10));
    folder.Compress("downloads-000001.jsonl");
    folder.Write("downloads-000001.jsonl", Lines(1, 10));
    folder.Write("downloads.jsonl", Lines(11, 12));
    EXPECT_EQ(LineBacklog::Count(folder.Path(), 0).records, 12u);
}

// A line still being written has no line feed yet: it is neither a record nor a bad line until
// it is whole. A line without a line feed before other lines is no record.
TEST(LineBacklog, TheLastLineInProgressIsNotABadLine) {
    const Folder folder;
    const std::string half = Line(4).substr(0, 40);
    folder.Write("downloads.jsonl", Lines(1, 3) + half);
    LineBacklog backlog = LineBacklog::Count(folder.Path(), 0);
    EXPECT_EQ(backlog.records, 3u);
    EXPECT_EQ(backlog.badLines, 0u);

    folder.Write("downloads.jsonl", "\n" + Lines(5, 5));
    backlog = LineBacklog::Count(folder.Path(), 0);
    EXPECT_EQ(backlog.records, 4u);
    EXPECT_EQ(backlog.badLines, 1u);
}

// Lines of every length across the reader's chunks, one of them near the longest a record may
// be, and one longer than any record.
TEST(LineBacklog, LongLinesAcrossChunksAreReadWholeOrToldOnce) {
    const Folder folder;
    std::string text;
    for (std::int64_t seq = 1; seq <= 3000; ++seq) {
        text += Line(seq, static_cast<std::size_t>(seq % 7) * 97);
        if (seq == 1000) {
            text += Line(++seq, 60 * 1024);
        }
        if (seq == 2000) {
            text += std::string(200 * 1024, 'x') + "\n";
        }
    }
    folder.Write("downloads.jsonl", text);
    const LineBacklog backlog = LineBacklog::Count(folder.Path(), 0);
    EXPECT_EQ(backlog.records, 3000u);
    EXPECT_EQ(backlog.oldestEnded, EndedOf(1));
    EXPECT_EQ(backlog.badLines, 1u);
}

// A numbered record after unnumbered ones (a program of an older version still writing into
// the folder) neither hides the records before it nor counts the unnumbered.
TEST(LineBacklog, UnnumberedRecordsAreNeitherCountedNorAStop) {
    const Folder folder;
    folder.Write("downloads.jsonl", Lines(1, 5) + Line(0) + Line(0) + Lines(6, 8));
    const LineBacklog backlog = LineBacklog::Count(folder.Path(), 2);
    EXPECT_EQ(backlog.records, 6u);
    EXPECT_EQ(backlog.oldestEnded, EndedOf(3));
}

TEST(LineBacklog, ACompressedFileCutShortIsToldAndTheRestCounted) {
    const Folder folder;
    folder.Write("downloads-000001.jsonl", Lines(1, 400));
    folder.Compress("downloads-000001.jsonl");
    ASSERT_EQ(::truncate(folder.File("downloads-000001.jsonl.gz").c_str(), 300), 0);
    folder.Write("downloads.jsonl", Lines(401, 410));
    const LineBacklog backlog = LineBacklog::Count(folder.Path(), 0);
    EXPECT_EQ(backlog.unreadableFiles, 1u);
    EXPECT_GE(backlog.records, 10u);
    EXPECT_LT(backlog.records, 410u);
}

} // namespace
