// ulvo-line forward and status as processes against a line store of the test's own, in the
// faults a line meets: the store down for a whole shift while records wait and files are moved
// aside and compressed, the forwarder killed mid-batch, its connection cut mid-batch, a store
// that never answers, a line that is not a record, one station name on two PCs, two forwarders
// of one station at once, and a record written while it follows. The forwarder runs as an
// ordinary user runs it, through loopback TCP. Every wait is on what the programs say or what
// the store holds.
#include "records/DownloadRecord.h"
#include "records/DownloadRecordLog.h"
#include "records/LineForwardState.h"
#include "records/RecordKeeping.h"
#include "records/RecordStation.h"
#include "store/StoreConnection.h"
#include "tests/support/LineProgram.h"
#include "tests/support/LineStore.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/TempConfigHome.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// Small files, compressed as they are moved aside, so a few dozen records make several files.
constexpr std::int64_t RotateAtBytes = 4000;

class UlvoLineForwardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string machine = TempConfigHome::MachineSystemFile(); !machine.empty()) {
            GTEST_SKIP() << machine;
        }
        ASSERT_TRUE(TempConfigHome::Write(config_.UserFile(), "[line]\nstation=ST-01\n"));
        RecordStation::SetName("ST-01");
    }

    std::string Records() const { return records_.path().toStdString(); }

    QStringList Line(const QString& command, const QStringList& more = {},
                     const QString& records = QString()) const {
        return QStringList{command, "--database", QString::fromStdString(store_.TcpConninfo()),
                           "--records", records.isEmpty() ? records_.path() : records} +
               more;
    }

    // `count` downloads' records through the records file's own log, which numbers them.
    void Download(int count, const std::string& folder = std::string()) {
        const DownloadRecordLog log(folder.empty() ? Records() : folder, RotateAtBytes,
                                    RecordKeeping{true, std::chrono::days(0)});
        for (int n = 0; n < count; ++n) {
            DownloadRecord record;
            record.record_id = NewRecordId();
            record.program = "ulvo-flash";
            record.port = "COM1";
            record.unit = "SN-" + std::to_string(++units_);
            record.started = record.ended = QDateTime::currentDateTime();
            record.ok = true;
            record.outcome = "completed";
            log.Append(record);
        }
    }

    std::string Count() const { return std::to_string(units_); }
    // 1 to the records written, as Seqs gives them.
    std::string AllSeqs() const {
        std::string text;
        for (int seq = 1; seq <= units_; ++seq) {
            text += (seq > 1 ? "," : "") + std::to_string(seq);
        }
        return text;
    }

    // Holds every insert into ulvo.records until released: the test's own transaction takes the
    // table in EXCLUSIVE mode, which lets reads through and no insert.
    std::unique_ptr<store::StoreConnection> HoldInserts() {
        auto holder =
            std::make_unique<store::StoreConnection>(store_.Conninfo(), store::StoreBounds{});
        holder->Execute("BEGIN");
        holder->Execute("LOCK TABLE ulvo.records IN EXCLUSIVE MODE");
        return holder;
    }
    // Until `count` backends of ulvo-line wait for a lock (mid-batch), by pg_stat_activity.
    bool ForwardersWaiting(int count) const {
        return store_.WaitFor("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                              "'ulvo-line' AND wait_event_type = 'Lock'",
                              std::to_string(count));
    }

    TempConfigHome config_;
    LineStore store_{PostgresCluster::Options{.tcp = true}};
    QTemporaryDir records_;
    int units_ = 0;
};

TEST_F(UlvoLineForwardTest, OnceSendsEveryRecordOnceAndResumesFromTheStore) {
    Download(60);
    const LineProgram::Result first = LineProgram::Run(Line("forward", {"--once"}));
    ASSERT_EQ(first.exit, 0) << first.err.toStdString();
    EXPECT_TRUE(QFile::exists(records_.filePath("downloads-000002.jsonl.gz")));
    EXPECT_EQ(store_.Seqs("ST-01"), AllSeqs());
    EXPECT_NE(first.out.indexOf("60 records sent"), -1) << first.out.toStdString();

    Download(5);
    const LineProgram::Result second = LineProgram::Run(Line("forward", {"--once"}));
    ASSERT_EQ(second.exit, 0) << second.err.toStdString();
    EXPECT_NE(second.out.indexOf("5 records sent"), -1) << second.out.toStdString();
    EXPECT_NE(second.out.indexOf("60 held there already"), -1) << second.out.toStdString();
    EXPECT_EQ(store_.Seqs("ST-01"), AllSeqs());
    EXPECT_EQ(store_.Doubled(), 0);
    const std::optional<LineForwardState> state = LineForwardState::Read(Records());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->station, "ST-01");
    EXPECT_EQ(state->stored_seq, 65);
}

TEST_F(UlvoLineForwardTest, AStationsRoleWithOnlyItsGrantsForwardsAndReadsTheStatus) {
    store_.Sql("CREATE ROLE st01 LOGIN");
    ASSERT_EQ(LineProgram::Run(Line("init", {"--grant", "st01"})).exit, 0);
    Download(3);
    const QString database =
        QString::fromStdString(store_.Cluster().TcpConninfo("postgres", "st01"));
    const QStringList as = {"--database", database, "--records", records_.path()};
    const LineProgram::Result forwarded = LineProgram::Run(QStringList{"forward", "--once"} + as);
    ASSERT_EQ(forwarded.exit, 0) << forwarded.err.toStdString();
    const LineProgram::Result status = LineProgram::Run(QStringList{"status"} + as);
    EXPECT_EQ(status.exit, 0) << status.out.toStdString() << status.err.toStdString();
    EXPECT_EQ(store_.Seqs("ST-01"), AllSeqs());
}

TEST_F(UlvoLineForwardTest, TheStoreDownForAShiftLosesNothingAndDrainsWhenBack) {
    Download(10);
    ASSERT_EQ(LineProgram::Run(Line("forward", {"--once"})).exit, 0);
    store_.Cluster().Stop();

    const LineProgram::Result once = LineProgram::Run(Line("forward", {"--once"}));
    EXPECT_EQ(once.exit, 1);
    EXPECT_NE(once.err.indexOf("the records wait in"), -1) << once.err.toStdString();

    LineProgram forward(Line("forward"));
    ASSERT_TRUE(forward.WaitForOutput("trying again")) << forward.Output().toStdString();
    // The shift's downloads while the store is away: files fill, are moved aside and compressed.
    Download(80);
    const LineProgram::Result down = LineProgram::Run(Line("status"));
    EXPECT_EQ(down.exit, 1);
    EXPECT_NE(down.out.indexOf("cannot be reached"), -1) << down.out.toStdString();
    EXPECT_NE(down.out.indexOf("80 records wait for the line store"), -1) << down.out.toStdString();

    store_.Cluster().Start();
    ASSERT_TRUE(forward.WaitForOutput("answers again")) << forward.Output().toStdString();
    ASSERT_TRUE(store_.WaitFor("SELECT count(*) FROM ulvo.records", Count()));
    EXPECT_EQ(store_.Seqs("ST-01"), AllSeqs());
    EXPECT_EQ(store_.Doubled(), 0);
    const LineProgram::Result up = LineProgram::Run(Line("status"));
    EXPECT_EQ(up.exit, 0) << up.out.toStdString();
    EXPECT_NE(up.out.indexOf("no record waits for the line store"), -1) << up.out.toStdString();

    forward.Signal(SIGTERM);
    EXPECT_EQ(forward.Finish().exit, 0);
}

TEST_F(UlvoLineForwardTest, AForwarderKilledMidBatchLeavesNothingHalfDone) {
    Download(40);
    auto holder = HoldInserts();
    LineProgram forward(Line("forward", {"--once"}));
    ASSERT_TRUE(ForwardersWaiting(1)) << forward.Output().toStdString();
    forward.Signal(SIGKILL);
    EXPECT_EQ(forward.Finish().exit, -1);
    holder->Execute("COMMIT");
    // The killed forwarder's transaction never commits: its backend finds the client gone.
    EXPECT_EQ(store_.Rows(), 0);

    const LineProgram::Result again = LineProgram::Run(Line("forward", {"--once"}));
    ASSERT_EQ(again.exit, 0) << again.err.toStdString();
    EXPECT_EQ(store_.Seqs("ST-01"), AllSeqs());
}

TEST_F(UlvoLineForwardTest, AConnectionCutMidBatchIsMadeAgainAndNothingDoubles) {
    Download(30);
    auto holder = HoldInserts();
    LineProgram forward(Line("forward"));
    ASSERT_TRUE(ForwardersWaiting(1)) << forward.Output().toStdString();
    store_.Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name "
               "= 'ulvo-line'");
    ASSERT_TRUE(forward.WaitForOutput("trying again")) << forward.Output().toStdString();
    holder->Execute("COMMIT");
    ASSERT_TRUE(forward.WaitForOutput("answers again")) << forward.Output().toStdString();
    ASSERT_TRUE(store_.WaitFor("SELECT count(*) FROM ulvo.records", Count()));
    EXPECT_EQ(store_.Seqs("ST-01"), AllSeqs());
    forward.Signal(SIGTERM);
    EXPECT_EQ(forward.Finish().exit, 0);
}

TEST_F(UlvoLineForwardTest, AStatementNeverAnsweredIsBoundedAndTriedAgain) {
    Download(5);
    auto holder = HoldInserts();
    LineProgram forward(Line("forward", {"--timeout", "1"}));
    ASSERT_TRUE(forward.WaitForOutput("trying again")) << forward.Output().toStdString();
    EXPECT_NE(forward.Output().indexOf("did not answer"), -1) << forward.Output().toStdString();
    holder->Execute("COMMIT");
    ASSERT_TRUE(forward.WaitForOutput("answers again")) << forward.Output().toStdString();
    ASSERT_TRUE(store_.WaitFor("SELECT count(*) FROM ulvo.records", Count()));
    forward.Signal(SIGINT);
    EXPECT_EQ(forward.Finish().exit, 0);
}

TEST_F(UlvoLineForwardTest, AStoreThatNeverAnswersTheConnectIsBoundedAndTriedAgain) {
    Download(3);
    const LoopbackListener silent(LoopbackListener::Mode::Listening);
    const QString database = QString("host=127.0.0.1 port=%1 dbname=line").arg(silent.Port());
    const QStringList once = {"forward",   "--once",        "--database", database,
                              "--records", records_.path(), "--timeout",  "1"};
    const LineProgram::Result result = LineProgram::Run(once);
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.indexOf("the records wait in"), -1) << result.err.toStdString();

    LineProgram forward(
        {"forward", "--database", database, "--records", records_.path(), "--timeout", "1"});
    ASSERT_TRUE(forward.WaitForOutput("trying again")) << forward.Output().toStdString();
    // The same cause is told once, however often it is tried again.
    forward.Signal(SIGTERM);
    const LineProgram::Result stopped = forward.Finish();
    EXPECT_EQ(stopped.exit, 0);
    EXPECT_EQ(stopped.err.count("trying again"), 1) << stopped.err.toStdString();
}

TEST_F(UlvoLineForwardTest, ALineThatIsNotARecordIsNamedCountedAndSkipped) {
    Download(2);
    QFile file(records_.filePath("downloads.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("{\"program\":\"ulvo-flash\",\"port\":\n");
    file.close();
    Download(2);
    const LineProgram::Result result = LineProgram::Run(Line("forward", {"--once"}));
    ASSERT_EQ(result.exit, 0) << result.err.toStdString();
    EXPECT_NE(result.err.indexOf("downloads.jsonl line 3: not a record"), -1)
        << result.err.toStdString();
    EXPECT_NE(result.out.indexOf("1 lines that are not records skipped"), -1)
        << result.out.toStdString();
    EXPECT_EQ(store_.Seqs("ST-01"), "1,2,3,4");
}

TEST_F(UlvoLineForwardTest, OneStationNameOnTwoPcsStopsTheForwarder) {
    QTemporaryDir other;
    Download(4, other.path().toStdString());
    ASSERT_EQ(LineProgram::Run(Line("forward", {"--once"}, other.path())).exit, 0);
    units_ = 0;
    Download(6);
    const LineProgram::Result result = LineProgram::Run(Line("forward", {"--once"}));
    EXPECT_EQ(result.exit, 3);
    EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
    EXPECT_NE(result.err.indexOf("\"ST-01\" is used on two PCs"), -1) << result.err.toStdString();
    const std::string stored =
        store_.Sql("SELECT record_id FROM ulvo.records WHERE station = 'ST-01' AND seq = 4");
    EXPECT_NE(result.err.indexOf(QByteArray::fromStdString(stored)), -1)
        << result.err.toStdString();
    EXPECT_EQ(store_.Rows(), 4);
}

TEST_F(UlvoLineForwardTest, TwoForwardersOfOneStationAtOnceDoubleNothing) {
    Download(50);
    auto holder = HoldInserts();
    LineProgram first(Line("forward", {"--once"}));
    LineProgram second(Line("forward", {"--once"}));
    // One waits for the table, the other for the station's turn.
    ASSERT_TRUE(ForwardersWaiting(2))
        << first.Output().toStdString() << second.Output().toStdString();
    holder->Execute("COMMIT");
    EXPECT_EQ(first.Finish().exit, 0) << first.Output().toStdString();
    EXPECT_EQ(second.Finish().exit, 0) << second.Output().toStdString();
    EXPECT_EQ(store_.Seqs("ST-01"), AllSeqs());
    EXPECT_EQ(store_.Doubled(), 0);
}

TEST_F(UlvoLineForwardTest, EachRecordWrittenWhileFollowingReachesTheStore) {
    LineProgram forward(Line("forward"));
    ASSERT_TRUE(forward.WaitForOutput("for new records")) << forward.Output().toStdString();
    // One at a time, each in the store before the next is written: the files held open are
    // moved aside and compressed under the forwarder several times on the way.
    for (int round = 1; round <= 24; ++round) {
        Download(1);
        ASSERT_TRUE(store_.WaitFor("SELECT count(*) FROM ulvo.records", Count()))
            << forward.Output().toStdString();
    }
    EXPECT_TRUE(QFile::exists(records_.filePath("downloads-000002.jsonl.gz")));
    EXPECT_EQ(store_.Seqs("ST-01"), AllSeqs());
    forward.Signal(SIGTERM);
    const LineProgram::Result stopped = forward.Finish();
    EXPECT_EQ(stopped.exit, 0);
    // Followed through every file without missing a record: one catch-up only.
    EXPECT_EQ(stopped.out.count("records sent"), 1) << stopped.out.toStdString();
}

TEST_F(UlvoLineForwardTest, StatusShowsEachStationsLastRecordAndGaps) {
    Download(3);
    for (int seq : {1, 2, 5, 9}) {
        store_.Sql("INSERT INTO ulvo.records (record_id, station, seq, host, program, port, "
                   "started, ended, ok) VALUES (gen_random_uuid(), 'ST-02', " +
                   std::to_string(seq) + ", 'pc-two', 'ulvo-flash', 'COM1', now(), now(), true)");
    }
    const LineProgram::Result waiting = LineProgram::Run(Line("status"));
    EXPECT_EQ(waiting.exit, 1);
    EXPECT_NE(waiting.out.indexOf("3 records wait for the line store"), -1)
        << waiting.out.toStdString();
    EXPECT_NE(waiting.out.indexOf("pc-two"), -1) << waiting.out.toStdString();
    EXPECT_NE(waiting.out.indexOf("3-4, 6-8"), -1) << waiting.out.toStdString();

    ASSERT_EQ(LineProgram::Run(Line("forward", {"--once"})).exit, 0);
    const LineProgram::Result done = LineProgram::Run(Line("status"));
    EXPECT_EQ(done.exit, 0) << done.out.toStdString();
    EXPECT_NE(done.out.indexOf("no record waits"), -1) << done.out.toStdString();
}

} // namespace
