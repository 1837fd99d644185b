// The station's line for the records that wait for the line store: there while the
// forwarder's state file is behind the records, with the count and the oldest record's time,
// gone once it has caught up; told by the kernel of every record written and every state
// written, through the real window offscreen.
#include "image/StationConfigLine.h"
#include "line/LineBacklogWatch.h"
#include "records/DownloadRecord.h"
#include "records/DownloadRecordLog.h"
#include "records/LineForwardState.h"
#include "tests/station/StationFixture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempConfigHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <string>

namespace {

constexpr const char* Station = "ST-01";

class LineBacklogStation : public StationFixture {
protected:
    std::string Folder() const { return DownloadRecordLog().Folder(); }

    // Records `from` to `to` of this station, ended `ended`, appended as a writer appends them.
    void Write(std::int64_t from, std::int64_t to, const QDateTime& ended) const {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Folder())));
        QFile file(QString::fromStdString(DownloadRecordLog().Path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        for (std::int64_t seq = from; seq <= to; ++seq) {
            const QByteArray line =
                QString(R"({"record_id":"id-%1","station":"%2","seq":%1,"program":"ulvo-flash",)"
                        R"("port":"COM1","started":"%3","ended":"%3","ok":true})")
                    .arg(seq)
                    .arg(Station, QString::fromStdString(IsoTimestamp(ended)))
                    .toUtf8() +
                '\n';
            ASSERT_EQ(file.write(line), line.size());
        }
    }

    station::StationWindow& Watching() {
        auto& w = Open();
        w.WatchLineBacklog(QString::fromStdString(Folder()), Station);
        return w;
    }
};

TEST_F(LineBacklogStation, RecordsBehindTheForwarderShowUntilItCatchesUp) {
    const QDateTime today = QDateTime::currentDateTime();
    const QDateTime oldest(today.date(), QTime(0, 7));
    Write(1, 4, oldest.addSecs(-60));
    Write(5, 5, oldest);
    Write(6, 12, oldest.addSecs(600));
    LineForwardState::Now(Station, 4).Write(Folder());
    auto& w = Watching();
    EXPECT_EQ(w.LineBacklogShown(), "8 records waiting for the line store since 00:07");

    // A record more, and the line counts it.
    Write(13, 13, today);
    ASSERT_TRUE(WaitFor([&] {
        return w.LineBacklogShown() == "9 records waiting for the line store since 00:07";
    })) << w.LineBacklogShown().toStdString();

    LineForwardState::Now(Station, 12).Write(Folder());
    const QString since =
        QDateTime::fromMSecsSinceEpoch(today.toMSecsSinceEpoch()).toString("HH:mm");
    ASSERT_TRUE(WaitFor([&] {
        return w.LineBacklogShown() == "1 record waiting for the line store since " + since;
    })) << w.LineBacklogShown().toStdString();

    LineForwardState::Now(Station, 13).Write(Folder());
    ASSERT_TRUE(WaitFor([&] { return w.LineBacklogShown().isEmpty(); }))
        << w.LineBacklogShown().toStdString();
}

// The first record makes the records folder: the line follows from before it was there.
TEST_F(LineBacklogStation, AStationWithoutRecordsYetShowsTheFirstOnes) {
    ASSERT_FALSE(QFile::exists(QString::fromStdString(Folder())));
    auto& w = Watching();
    EXPECT_TRUE(w.LineBacklogShown().isEmpty());
    Write(1, 2, QDateTime::currentDateTime());
    ASSERT_TRUE(WaitFor([&] { return !w.LineBacklogShown().isEmpty(); }));
    EXPECT_TRUE(w.LineBacklogShown().startsWith("2 records waiting for the line store since "));
}

// The records file moved aside by a writer past its size limit: the records in it still wait,
// and the new file's records are told of as the old one's were.
TEST_F(LineBacklogStation, RecordsGoOnBeingCountedAcrossARotation) {
    Write(1, 3, QDateTime::currentDateTime());
    auto& w = Watching();
    ASSERT_TRUE(w.LineBacklogShown().startsWith("3 records"));
    const DownloadRecordLog log;
    ASSERT_TRUE(QFile::rename(QString::fromStdString(log.Path()),
                              QString::fromStdString(log.MovedPath(1))));
    Write(4, 4, QDateTime::currentDateTime());
    ASSERT_TRUE(WaitFor([&] { return w.LineBacklogShown().startsWith("4 records"); }))
        << w.LineBacklogShown().toStdString();
    Write(5, 5, QDateTime::currentDateTime());
    ASSERT_TRUE(WaitFor([&] { return w.LineBacklogShown().startsWith("5 records"); }))
        << w.LineBacklogShown().toStdString();
}

// A state file of another name (the station renamed since) says nothing of this station.
TEST_F(LineBacklogStation, AnotherStationsStateLeavesEveryRecordWaiting) {
    Write(1, 3, QDateTime::currentDateTime());
    LineForwardState::Now("ST-02", 3).Write(Folder());
    auto& w = Watching();
    EXPECT_TRUE(w.LineBacklogShown().startsWith("3 records")) << w.LineBacklogShown().toStdString();
}

// A download on the station writes its record: with a line store set in station.conf, the
// record waits for it until the forwarder's state says the store holds it.
TEST_F(LineBacklogStation, ADownloadsRecordWaitsForTheStoreThatStationConfSets) {
    const TempConfigHome config;
    ASSERT_TRUE(TempConfigHome::Write(config.UserFile(), "[line]\nstation=ST-01\n"
                                                         "database=host=db1 dbname=line\n"));
    Controller(1);
    auto& w = Open();
    w.FollowLineStore(StationConfigLine::Read(config.BuiltInFile()));
    EXPECT_TRUE(w.LineBacklogShown().isEmpty());
    ASSERT_TRUE(w.StartPort(1));
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    ASSERT_EQ(Records().size(), 1);
    ASSERT_TRUE(WaitFor([&] { return !w.LineBacklogShown().isEmpty(); }));
    EXPECT_TRUE(w.LineBacklogShown().startsWith("1 record waiting for the line store since "))
        << w.LineBacklogShown().toStdString();

    LineForwardState::Now(Station, 1).Write(Folder());
    ASSERT_TRUE(WaitFor([&] { return w.LineBacklogShown().isEmpty(); }))
        << w.LineBacklogShown().toStdString();
}

// Without a line store no record waits for one, however many there are.
TEST_F(LineBacklogStation, NoLineStoreSetShowsNoLine) {
    const TempConfigHome config;
    ASSERT_TRUE(TempConfigHome::Write(config.UserFile(), "[line]\nstation=ST-01\n"));
    Write(1, 3, QDateTime::currentDateTime());
    auto& w = Open();
    w.FollowLineStore(StationConfigLine::Read(config.BuiltInFile()));
    Write(4, 4, QDateTime::currentDateTime());
    ASSERT_TRUE(PumpRoundTrip());
    EXPECT_TRUE(w.LineBacklogShown().isEmpty()) << w.LineBacklogShown().toStdString();
}

struct SinceRow {
    const char* name;
    std::uint64_t records;
    int daysBefore;
    const char* expected;
};

void PrintTo(const SinceRow& row, std::ostream* out) {
    *out << row.name;
}

class Since : public testing::TestWithParam<SinceRow> {};

TEST_P(Since, SaysTheCountAndTheTimeWithTheDateWhenNotToday) {
    const SinceRow& row = GetParam();
    const QDateTime now(QDate(2026, 12, 31), QTime(16, 5));
    const QDateTime oldest = QDateTime(QDate(2026, 12, 31).addDays(-row.daysBefore), QTime(10, 42));
    LineBacklog waiting;
    waiting.records = row.records;
    waiting.oldestEnded = oldest.toMSecsSinceEpoch();
    EXPECT_EQ(line::LineBacklogWatch::Line(waiting, now).toStdString(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Since,
    testing::Values(SinceRow{"Today", 12, 0, "12 records waiting for the line store since 10:42"},
                    SinceRow{"One", 1, 0, "1 record waiting for the line store since 10:42"},
                    SinceRow{"Yesterday", 3, 1,
                             "3 records waiting for the line store since 2026-12-30 10:42"},
                    SinceRow{"None", 0, 0, ""}),
    [](const testing::TestParamInfo<SinceRow>& info) { return info.param.name; });

} // namespace
