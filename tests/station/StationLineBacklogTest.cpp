// The station's line for the records that wait for the line store: there while the
// forwarder's state file is behind the records, with the count and the oldest record's time,
// gone once it has caught up; told by the kernel of every record written and every state
// written, through the real window offscreen.
#include "image/StationConfigLine.h"
#include "line/LineBacklogTally.h"
#include "line/LineBacklogWatch.h"
#include "records/DownloadRecord.h"
#include "records/DownloadRecordLog.h"
#include "records/LineForwardState.h"
#include "records/RecordStation.h"
#include "tests/station/StationFixture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempConfigHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    ASSERT_TRUE(WaitFor([&] {
        return w.LineBacklogShown() == "8 records waiting for the line store since 00:07";
    })) << w.LineBacklogShown().toStdString();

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
    ASSERT_TRUE(WaitFor([&] { return w.LineBacklogShown().startsWith("3 records"); }));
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
    EXPECT_TRUE(WaitFor([&] { return w.LineBacklogShown().startsWith("3 records"); }))
        << w.LineBacklogShown().toStdString();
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

// A count that cannot end until the test lets it: the records wait in a moved-aside file, and
// the records file is a FIFO, which a reader cannot open while no writer has it open.
class StalledCount : public LineBacklogStation {
protected:
    void SetUp() override {
        LineBacklogStation::SetUp();
        Write(1, 3, QDateTime::currentDateTime());
        const DownloadRecordLog log;
        ASSERT_EQ(std::rename(log.Path().c_str(), log.MovedPath(1).c_str()), 0);
        ASSERT_EQ(::mkfifo(log.Path().c_str(), 0600), 0);
    }
};

// Opens the FIFO for reading and writing when told, so that no reader of it waits from then on.
// A count that holds the test's own thread never lets the test tell it: then it is opened when
// the wait is up, the only way such a count ends.
class FifoRelease {
public:
    explicit FifoRelease(std::string path)
        : path_(std::move(path)), opener_([this] {
              std::unique_lock lock(mutex_);
              told_.wait_for(lock, HangCeiling, [this] { return now_; });
              fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
          }) {}
    ~FifoRelease() {
        Now();
        opener_.join();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    void Now() {
        {
            const std::lock_guard lock(mutex_);
            now_ = true;
        }
        told_.notify_one();
    }

private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable told_;
    bool now_ = false;
    int fd_ = -1;
    std::thread opener_;
};

// However long a count takes, the window's events go on being handled meanwhile: one posted
// while the count runs is handled before the count's result comes.
TEST_F(StalledCount, TheEventLoopTurnsWhileACountRuns) {
    // Before the watch, so the FIFO stays open for any count until the watch is gone.
    FifoRelease release(DownloadRecordLog().Path());
    line::LineBacklogWatch watch(QString::fromStdString(Folder()), Station);
    watch.Start();
    bool handled = false;
    std::uint64_t countedWhenHandled = 0;
    QMetaObject::invokeMethod(
        &watch,
        [&] {
            handled = true;
            countedWhenHandled = watch.Waiting().records;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return handled; }));
    EXPECT_EQ(countedWhenHandled, 0u) << "the event was handled only after the count";
    release.Now();
    ASSERT_TRUE(PumpUntil([&] { return watch.Waiting().records == 3; })) << watch.Waiting().records;
}

// The station closed, or its line store unset, while a count runs: the watch goes once the
// count is done, and its result goes nowhere.
TEST_F(StalledCount, AWatchGoneMidCountWaitsForTheCountAndDropsItsResult) {
    FifoRelease release(DownloadRecordLog().Path());
    auto watch =
        std::make_unique<line::LineBacklogWatch>(QString::fromStdString(Folder()), Station);
    bool changed = false;
    QObject::connect(watch.get(), &line::LineBacklogWatch::Changed, [&] { changed = true; });
    watch->Start();
    release.Now();
    watch.reset();
    ASSERT_TRUE(PumpRoundTrip());
    EXPECT_FALSE(changed);
}

// A station's records as its programs write them, through the log, with the forwarder's state
// beside them, and what the whole count says of them.
class StationShift {
public:
    StationShift() : before_(RecordStation::Name()) { RecordStation::SetName(Station); }
    ~StationShift() { RecordStation::SetName(before_); }

    std::string Folder() const { return dir_.path().toStdString(); }
    void Append(int records) {
        for (int i = 0; i < records; ++i) {
            last_ = log_.Append(Record()).seq;
        }
    }
    // One record through a log that moves the file aside first, compressed.
    void Rotate() {
        const DownloadRecordLog rotating(Folder(), 1, RecordKeeping{true, std::chrono::days(0)});
        last_ = rotating.Append(Record()).seq;
    }
    void Commit(std::int64_t stored, const std::string& station = Station) {
        stored_ = station == Station ? stored : 0;
        LineForwardState::Now(station, stored).Write(Folder());
    }
    std::int64_t Last() const { return last_; }
    LineBacklog Truth() const { return LineBacklog::Count(Folder(), stored_); }

private:
    static DownloadRecord Record() {
        DownloadRecord record;
        record.record_id = NewRecordId();
        record.program = "ulvo-station";
        record.port = "COM1";
        record.started = QDateTime::currentDateTime();
        record.ended = record.started.addSecs(70);
        record.ok = true;
        return record;
    }

    std::string before_;
    QTemporaryDir dir_;
    DownloadRecordLog log_{Folder(), DownloadRecordLog::RotateAtBytes,
                           RecordKeeping{true, std::chrono::days(0)}};
    std::int64_t last_ = 0;
    std::int64_t stored_ = 0;
};

struct ShiftStep {
    const char* what;
    std::function<void(StationShift&)> act;
    // Whether the folder is counted whole after it.
    bool whole;
};

// Records appended, commits of the forwarder, a rotation, the state of another station.
std::vector<ShiftStep> Shift() {
    return {
        {"the first records", [](StationShift& s) { s.Append(3); }, true},
        {"one more", [](StationShift& s) { s.Append(1); }, false},
        {"a few more", [](StationShift& s) { s.Append(4); }, false},
        {"a commit", [](StationShift& s) { s.Commit(5); }, true},
        {"records after the commit", [](StationShift& s) { s.Append(2); }, false},
        {"the file moved aside", [](StationShift& s) { s.Rotate(); }, true},
        {"records in the new file", [](StationShift& s) { s.Append(2); }, false},
        {"the same seq stored again", [](StationShift& s) { s.Commit(5); }, false},
        {"caught up", [](StationShift& s) { s.Commit(s.Last()); }, true},
        {"a first record waiting", [](StationShift& s) { s.Append(1); }, true},
        {"another station's state", [](StationShift& s) { s.Commit(s.Last(), "ST-02"); }, true},
        {"a record with every record waiting", [](StationShift& s) { s.Append(1); }, false},
    };
}

// Only a commit, a change of the files or a first record waiting reads the folder whole; a
// record written reads the tail, and the figures stay those of the whole count at every step.
TEST(LineBacklogTally, CountsWholeOnlyWhenTheStoreOrTheFilesChangeAndAgreesWithTheCount) {
    StationShift shift;
    line::LineBacklogTally tally;
    for (const ShiftStep& step : Shift()) {
        SCOPED_TRACE(step.what);
        step.act(shift);
        tally = line::LineBacklogTally::After(tally, shift.Folder(), Station);
        const LineBacklog truth = shift.Truth();
        EXPECT_EQ(tally.Waiting().records, truth.records);
        EXPECT_EQ(tally.Waiting().oldestEnded, truth.oldestEnded);
        EXPECT_EQ(tally.CountedWhole(), step.whole);
    }
}

// The watch, told by the kernel of each step and counting on its own thread, comes to the
// whole count's figures after each.
TEST(LineBacklogWatchShift, ShowsWhatTheCountSaysAfterEachStep) {
    StationShift shift;
    line::LineBacklogWatch watch(QString::fromStdString(shift.Folder()), Station);
    watch.Start();
    for (const ShiftStep& step : Shift()) {
        SCOPED_TRACE(step.what);
        step.act(shift);
        const LineBacklog truth = shift.Truth();
        EXPECT_TRUE(PumpUntil([&] {
            return watch.Waiting().records == truth.records &&
                   watch.Waiting().oldestEnded == truth.oldestEnded;
        })) << watch.Waiting().records
            << " waiting, the count says " << truth.records;
    }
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
