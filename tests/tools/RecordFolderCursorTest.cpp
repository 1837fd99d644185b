// The records folder read line by line for the line store: oldest file first with each line's
// file and number, compressed files as they are, the current file followed through appends and
// through being moved aside and compressed while it is held, only whole lines handed out.
#include "tools/ulvo-line/RecordFolderCursor.h"
#include "records/DownloadRecord.h"
#include "records/DownloadRecordLog.h"
#include "records/RecordKeeping.h"
#include "records/RotatedFileCompressor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Read {
    std::string file; // the name within the folder
    std::uint64_t number;
    std::string text;
    bool operator==(const Read&) const = default;
};

void PrintTo(const Read& read, std::ostream* out) {
    *out << read.file << ":" << read.number << " " << read.text;
}

// The unit of a record line, which names it in the test's records.
std::string UnitOf(const std::string& line) {
    const std::size_t at = line.find("\"unit\":\"");
    return at == std::string::npos ? line : line.substr(at + 8, line.find('"', at + 8) - at - 8);
}

class RecordFolderCursorTest : public ::testing::Test {
protected:
    std::string Folder() const { return dir_.path().toStdString(); }
    std::string PathOf(const std::string& name) const { return Folder() + "/" + name; }

    void Write(const std::string& name, const std::string& text) {
        QFile file(QString::fromStdString(PathOf(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }

    // Every line the cursor hands out now.
    std::vector<Read> Drain(RecordFolderCursor& cursor) {
        std::vector<Read> lines;
        RecordFolderCursor::Line line;
        while (cursor.Next(line)) {
            const std::string& path = *line.file;
            lines.push_back(
                {path.substr(path.rfind('/') + 1), line.number, std::string(line.text)});
        }
        return lines;
    }

    RecordFolderCursor::ProblemSink Problems() {
        return [this](const RecordFolderCursor::Problem& problem) { problems_.push_back(problem); };
    }

    QTemporaryDir dir_;
    std::vector<RecordFolderCursor::Problem> problems_;
};

TEST_F(RecordFolderCursorTest, ReadsOldestFirstWithEachLinesFileAndNumber) {
    Write("downloads-000001.jsonl", "a1\na2\n");
    ASSERT_FALSE(RotatedFileCompressor::Compress(PathOf("downloads-000001.jsonl")));
    // The plain copy an interrupted compression leaves beside the compressed one is skipped.
    Write("downloads-000001.jsonl", "a1\na2\n");
    Write("downloads-000002.jsonl", "b1\n\nb3");
    Write("downloads.jsonl", "c1\nc2 half");
    Write("notes.txt", "not records\n");

    RecordFolderCursor cursor(Folder(), Problems());
    const std::vector<Read> expected = {
        {"downloads-000001.jsonl.gz", 1, "a1"}, {"downloads-000001.jsonl.gz", 2, "a2"},
        {"downloads-000002.jsonl", 1, "b1"},    {"downloads-000002.jsonl", 3, "b3"},
        {"downloads.jsonl", 1, "c1"},
    };
    EXPECT_EQ(Drain(cursor), expected);
    EXPECT_TRUE(problems_.empty());

    // The half line comes once its writer has ended it.
    Write("downloads.jsonl", " ended\n");
    EXPECT_EQ(Drain(cursor), (std::vector<Read>{{"downloads.jsonl", 2, "c2 half ended"}}));

    cursor.Restart();
    EXPECT_EQ(Drain(cursor).size(), expected.size() + 1);
}

TEST_F(RecordFolderCursorTest, FollowsTheCurrentFileThroughRotationAndCompression) {
    // Small files, compressed as soon as they are moved aside, so the file held open is moved and
    // compressed away under the cursor many times.
    const DownloadRecordLog log(Folder(), 2000, RecordKeeping{true, std::chrono::days(0)});
    RecordFolderCursor cursor(Folder(), Problems());
    std::vector<std::string> written;
    std::vector<std::string> read;
    for (int n = 1; n <= 120; ++n) {
        DownloadRecord record;
        record.program = "ulvo-flash";
        record.port = "COM1";
        record.unit = "SN-" + std::to_string(n);
        record.started = record.ended = QDateTime::currentDateTime();
        log.Append(record);
        written.push_back(record.unit);
        // Read after a varying number of records, so some rotations happen between two looks.
        if (n % 7 == 0 || n % 11 == 0) {
            for (const Read& r : Drain(cursor)) {
                read.push_back(UnitOf(r.text));
            }
        }
    }
    for (const Read& r : Drain(cursor)) {
        read.push_back(UnitOf(r.text));
    }
    EXPECT_EQ(read, written);
    EXPECT_TRUE(problems_.empty());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(PathOf("downloads-000003.jsonl.gz"))));
}

TEST_F(RecordFolderCursorTest, TellsALineTooLongForAnyRecordAndReadsOn) {
    Write("downloads.jsonl",
          "first\n" + std::string(RecordFolderReader::MaxLineBytes + 10, 'x') + "\nlast\n");
    RecordFolderCursor cursor(Folder(), Problems());
    EXPECT_EQ(Drain(cursor),
              (std::vector<Read>{{"downloads.jsonl", 1, "first"}, {"downloads.jsonl", 3, "last"}}));
    ASSERT_EQ(problems_.size(), 1u);
    EXPECT_EQ(problems_[0].line, 2u);
}

TEST_F(RecordFolderCursorTest, NeverReadsThroughALink) {
    QTemporaryDir elsewhere;
    QFile target(elsewhere.filePath("planted.jsonl"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("planted\n");
    target.close();
    ASSERT_TRUE(QFile::link(target.fileName(), QString::fromStdString(PathOf("downloads.jsonl"))));
    RecordFolderCursor cursor(Folder(), Problems());
    EXPECT_TRUE(Drain(cursor).empty());
    ASSERT_EQ(problems_.size(), 1u);
    EXPECT_NE(problems_[0].why.find("symbolic link"), std::string::npos);
}

} // namespace
