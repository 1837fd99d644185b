// Each record's station and seq, stamped by the records file as it is appended: 1, 2, 3, … in
// one records folder whatever writes there, across rotations and compression, read from the
// records themselves (the current file's last numbered line, else the newest moved-aside file).
#include "records/DownloadRecord.h"
#include "records/DownloadRecordLog.h"
#include "records/RecordFolderReader.h"
#include "records/RecordKeeping.h"
#include "records/RecordStation.h"
#include "records/RotatedFileCompressor.h"
#include "tests/records/InChildren.h"
#include "tests/support/NumberedRecord.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

const RecordKeeping KeptPlain{false, std::chrono::days(0)};
const RecordKeeping Compressed{true, std::chrono::days(0)};

DownloadRecord Sample(int port, int number) {
    DownloadRecord record = NumberedRecord(port, number);
    record.record_id = NewRecordId();
    return record;
}

// A record's line as a program wrote it before records were numbered, or as numbered.
QByteArray Line(std::int64_t seq) {
    DownloadRecord record = Sample(1, static_cast<int>(seq));
    if (seq > 0) {
        record.station = "ST-01";
        record.seq = seq;
    }
    return record.ToJsonLine();
}

QByteArray Numbered(std::int64_t from, std::int64_t to) {
    QByteArray lines;
    for (std::int64_t seq = from; seq <= to; ++seq) {
        lines += Line(seq);
    }
    return lines;
}

QByteArray Unnumbered(int count) {
    QByteArray lines;
    for (int i = 0; i < count; ++i) {
        lines += Line(0);
    }
    return lines;
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A records folder put together as a crash, a rotation or an older program left it.
class Folder {
public:
    explicit Folder(const QString& path) : path_(path) {}
    QString Current() const { return path_ + "/" + DownloadRecordLog::FileName; }
    QString Moved(std::uint64_t number) const {
        return QString::fromStdString(DownloadRecordLog(path_.toStdString()).MovedPath(number));
    }
    void WriteCurrent(const QByteArray& bytes) const { Write(Current(), bytes); }
    void WriteMoved(std::uint64_t number, const QByteArray& bytes) const {
        Write(Moved(number), bytes);
    }
    // Compressed as a rotation compresses it: the plain file gone, the .gz in its place.
    void CompressMoved(std::uint64_t number, const QByteArray& bytes) const {
        WriteMoved(number, bytes);
        ASSERT_EQ(RotatedFileCompressor::Compress(Moved(number).toStdString()), std::nullopt);
        ASSERT_FALSE(QFile::exists(Moved(number)));
    }
    // The moment a compressor has renamed its .gz into place and not yet removed the plain file.
    void CompressingMoved(std::uint64_t number, const QByteArray& bytes) const {
        CompressMoved(number, bytes);
        WriteMoved(number, bytes);
    }

private:
    QString path_;
};

struct TailCase {
    const char* name;
    std::function<void(const Folder&)> make;
    std::int64_t nextSeq;
};

void PrintTo(const TailCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordSeqTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(RecordSeqTail, NumbersTheNextRecordOneOnFromTheLast) {
    const TailCase& c = GetParam();
    QTemporaryDir dir;
    const Folder folder(dir.path());
    c.make(folder);
    RecordStation::SetName("ST-01");
    const DownloadRecordLog log(dir.path().toStdString(), DownloadRecordLog::RotateAtBytes,
                                KeptPlain);
    const DownloadRecord written = log.Append(Sample(2, 1));
    EXPECT_EQ(written.seq, c.nextSeq);
    EXPECT_EQ(written.station, "ST-01");
    // The record as the file holds it: its own line, numbered, and every line before it kept.
    std::vector<ScannedRecord> read;
    RecordFolderReader reader(dir.path().toStdString());
    reader.Read([&](const ScannedRecord& r) { read.push_back(r); },
                [](const RecordFolderReader::Problem&) {});
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back().seq, c.nextSeq);
    EXPECT_EQ(read.back().station, "ST-01");
    EXPECT_EQ(read.back().record_id, written.record_id);
    EXPECT_EQ(read.back().port, "COM2");
    EXPECT_EQ(log.Append(Sample(2, 2)).seq, c.nextSeq + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordSeqTail,
    ::testing::Values(
        TailCase{"AnEmptyFolder", [](const Folder&) {}, 1},
        TailCase{"AnEmptyCurrentFile", [](const Folder& f) { f.WriteCurrent({}); }, 1},
        TailCase{"TheCurrentFile", [](const Folder& f) { f.WriteCurrent(Numbered(1, 41)); }, 42},
        TailCase{"ALastLineThatIsNoRecord",
                 [](const Folder& f) { f.WriteCurrent(Numbered(1, 6) + "garbage {\n\n"); }, 7},
        TailCase{"ALastLineCutShort",
                 [](const Folder& f) { f.WriteCurrent(Numbered(1, 6) + Line(7).left(40)); }, 7},
        TailCase{"ALastLineLongerThanAnyRecord",
                 [](const Folder& f) {
                     f.WriteCurrent(Numbered(1, 3) +
                                    QByteArray(RecordFolderReader::MaxLineBytes * 3, 'x') + "\n");
                 },
                 4},
        TailCase{"AFileOfManyBlocks",
                 [](const Folder& f) { f.WriteCurrent(Numbered(1, 2000) + "not a record\n"); },
                 2001},
        TailCase{"OnlyRecordsFromBeforeNumbering",
                 [](const Folder& f) {
                     f.WriteMoved(1, Unnumbered(20));
                     f.WriteCurrent(Unnumbered(10));
                 },
                 1},
        TailCase{"NumberedAfterOlderRecords",
                 [](const Folder& f) { f.WriteCurrent(Unnumbered(10) + Numbered(1, 5)); }, 6},
        TailCase{"AnOlderProgramWroteLast",
                 [](const Folder& f) { f.WriteCurrent(Numbered(1, 5) + Unnumbered(3)); }, 6},
        TailCase{"JustRotatedAndTheNewFileEmpty",
                 [](const Folder& f) {
                     f.WriteMoved(1, Numbered(1, 9));
                     f.WriteMoved(2, Numbered(10, 17));
                     f.WriteCurrent({});
                 },
                 18},
        TailCase{"JustRotatedAndNoNewFileYet",
                 [](const Folder& f) { f.WriteMoved(1, Numbered(1, 17)); }, 18},
        TailCase{"TheNewestMovedFileCompressed",
                 [](const Folder& f) {
                     f.CompressMoved(1, Numbered(1, 9));
                     f.CompressMoved(2, Numbered(10, 300));
                     f.WriteCurrent({});
                 },
                 301},
        TailCase{"TheNewestMovedFileBeingCompressed",
                 [](const Folder& f) {
                     f.CompressMoved(1, Numbered(1, 9));
                     f.CompressingMoved(2, Numbered(10, 30));
                 },
                 31},
        TailCase{"TheCurrentFileHoldsOnlyUnnumberedRecords",
                 [](const Folder& f) {
                     f.CompressMoved(1, Numbered(1, 12));
                     f.WriteCurrent(Unnumbered(2) + "garbage\n");
                 },
                 13},
        TailCase{"TheNewestMovedFileHoldsNoRecordAtAll",
                 [](const Folder& f) {
                     f.CompressMoved(1, Numbered(1, 12));
                     f.WriteMoved(2, "garbage\n");
                 },
                 13}),
    [](const auto& info) { return std::string(info.param.name); });

// A line cut short keeps its bytes, and the next record starts a line of its own.
TEST(RecordSeq, ARecordIsNeverGluedToALineCutShort) {
    QTemporaryDir dir;
    const Folder folder(dir.path());
    const QByteArray cut = Line(7).left(40);
    folder.WriteCurrent(Numbered(1, 6) + cut);
    DownloadRecordLog(dir.path().toStdString()).Append(Sample(2, 1));
    const QList<QByteArray> lines = Read(folder.Current()).split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[6], cut);
    EXPECT_TRUE(lines[7].contains("\"seq\":7")) << lines[7].toStdString();
}

// Many writers at once, each in its own process, while the files rotate and are compressed:
// every record gets its own number and the numbers run from 1 with no gap, in the order the
// records stand in the files.
TEST(RecordSeq, ParallelWritersAcrossRotationsAndCompressionNumberWithoutGapOrRepeat) {
    QTemporaryDir dir;
    constexpr int Writers = 6;
    constexpr int RecordsEach = 150;
    RecordStation::SetName("Linie 3 / Platz 7");
    InChildren(Writers, [&](int child) {
        const DownloadRecordLog log(dir.path().toStdString(), 3000,
                                    child % 2 == 0 ? Compressed : KeptPlain);
        for (int i = 0; i < RecordsEach; ++i) {
            log.Append(Sample(child + 1, i));
        }
    });
    std::vector<std::int64_t> seqs;
    RecordFolderReader reader(dir.path().toStdString());
    reader.Read(
        [&](const ScannedRecord& r) {
            seqs.push_back(r.seq);
            EXPECT_EQ(r.station, "Linie 3 / Platz 7");
        },
        [](const RecordFolderReader::Problem& p) {
            ADD_FAILURE() << p.file << ":" << p.line << ": " << p.why;
        });
    EXPECT_GT(reader.FilesRead(), 20u) << "the files rotated";
    ASSERT_EQ(seqs.size(), static_cast<std::size_t>(Writers * RecordsEach));
    for (std::size_t i = 0; i < seqs.size(); ++i) {
        ASSERT_EQ(seqs[i], static_cast<std::int64_t>(i + 1)) << "at record " << i;
    }
}

} // namespace
