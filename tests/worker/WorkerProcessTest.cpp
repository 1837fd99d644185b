// The worker process class on its own, against small scripts that print what a worker prints:
// the faults a real worker cannot be made to show on demand (no result line, a crash, a worker
// that ignores the cancel request, a program that is not there), and results from workers that
// do or do not name their outcome.
#include "worker/WorkerProcess.h"
#include "records/RecordFolderReader.h"
#include "records/RecordScanner.h"
#include "records/RecordStation.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/PumpUntil.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using namespace std::chrono_literals;
// The longest wait for one signal. A wait returns as soon as the signal comes, so a high value
// costs a passing test nothing. It has to stay well above the delays built into the tests, such as
// the half second of sleep before a trap and the 300 ms grace.
constexpr int WaitMs = HangCeilingMs;

// Not a GoogleTest fixture by itself, so that it can be joined with the plain Test as well as with
// TestWithParam. It owns the directory of the scripts. The workers are locals of the test bodies
// and are gone before that directory is removed.
class FakeWorkerBase {
protected:
    // Writes an executable shell script that plays the worker.
    QString Script(const QString& body) {
        // The counter is raised before use, so the first script is worker1.sh and a second one in
        // the same test gets worker2.sh instead of overwriting it.
        const QString path = dir.filePath(QString("worker%1.sh").arg(++count));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        // Closing writes out the buffered text, and Linux refuses to run a file that is still open
        // for writing.
        f.close();
        // The script is started by its path like any program, so it needs the execute bit.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Runs one worker to its Finished signal and returns the result that came with it. The spy's
    // wait counts only signals that arrive during the wait, so Finished has to come from the event
    // loop after Start has returned, even when the program cannot be started.
    WorkerResult RunToEnd(WorkerProcess& worker) {
        QSignalSpy finished(&worker, &WorkerProcess::Finished);
        // The port is COM3 in each run, which is why the scripts name it in their lines.
        worker.Start("COM3", {});
        EXPECT_TRUE(finished.wait(WaitMs));
        EXPECT_EQ(finished.count(), 1);
        // After a timeout the list is empty and first() would be invalid, so a default result goes
        // back and the test carries on to its own checks.
        return finished.isEmpty() ? WorkerResult{} : finished.first().first().value<WorkerResult>();
    }

    QTemporaryDir dir;
    int count = 0;
};

class FakeWorker : public FakeWorkerBase, public ::testing::Test {};

TEST_F(FakeWorker, HandsOnEveryEventAndTheResult) {
    // The raw string hands the backslashes to the shell untouched. The "line" event is written in
    // two halves with a pause between them, the first without a newline, so the reader must hold
    // the unfinished part. The echo to the error output and the line that is no JSON must not
    // disturb the events around them: the single LineAdded expected below is the joined line.
    WorkerProcess worker("ulvo-station", Script(R"(
echo "--worker $1 $2 / $3 $4" >&2
printf '%s\n' '{"event":"start","port":"COM3","device":"/dev/pts/9","device_id":"usb-FTDI_X-if00-port0","image_size":524288,"image_label":"Ulvo 5","image_sha256":"ab"}'
printf '%s\n' '{"event":"phase","port":"COM3","phase":"erasing"}'
printf '%s' '{"event":"line","port":"COM3","te'
sleep 0.2
printf '%s\n' 'xt":"Erasing flash"}'
printf '%s\n' 'not json at all'
printf '%s\n' '{"event":"progress","port":"COM3","percent":42,"bytes":1000,"bytes_per_s":1890.5,"seconds_left":null}'
printf '%s\n' '{"event":"progress","port":"COM3","percent":43,"bytes":1100,"bytes_per_s":1890.5,"seconds_left":12.5}'
printf '%s\n' '{"event":"result","port":"COM3","ok":true,"resends":2,"timeouts":1}'
exit 0)"));
    QSignalSpy started(&worker, &WorkerProcess::Started);
    QSignalSpy phases(&worker, &WorkerProcess::PhaseChanged);
    QSignalSpy lines(&worker, &WorkerProcess::LineAdded);
    QSignalSpy progress(&worker, &WorkerProcess::Progressed);
    const WorkerResult r = RunToEnd(worker);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.resends, 2);
    EXPECT_EQ(r.timeouts, 1);
    ASSERT_EQ(started.count(), 1);
    // The spy keeps each emission as a list of QVariants: the first first() picks the emission,
    // the second its first argument.
    const auto s = started.first().first().value<WorkerStart>();
    EXPECT_EQ(s.device, "/dev/pts/9");
    EXPECT_EQ(s.device_id, "usb-FTDI_X-if00-port0");
    EXPECT_EQ(s.image_size, 524288);
    ASSERT_EQ(phases.count(), 1);
    EXPECT_EQ(phases.first().first().toString(), "erasing");
    // A line split across two reads arrives whole.
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.first().first().toString(), "Erasing flash");
    // An ASSERT, since at(1) below needs two entries. The two lines differ in seconds_left, null
    // in the first and 12.5 in the second.
    ASSERT_EQ(progress.count(), 2);
    const auto p0 = progress.at(0).first().value<WorkerProgress>();
    const auto p1 = progress.at(1).first().value<WorkerProgress>();
    EXPECT_EQ(p0.percent, 42);
    EXPECT_FALSE(p0.seconds_left.has_value());
    ASSERT_TRUE(p1.seconds_left.has_value());
    EXPECT_DOUBLE_EQ(*p1.seconds_left, 12.5);
    EXPECT_FALSE(worker.IsRunning());
}

TEST_F(FakeWorker, PassesThePortAndTheStationAsProgram) {
    WorkerProcess worker("ulvo-station", Script(R"(
reason="$*"
printf '{"event":"result","port":"COM3","ok":false,"reason":"%s","resends":0,"timeouts":0}\n' "$reason"
exit 1)"));
    // The download's record_id: a UUID chosen for this one run; then the station's name that
    // this process's records carry, so the worker's record carries it too.
    RecordStation::SetName("ST-01");
    const QString reason = RunToEnd(worker).reason;
    const QRegularExpression expected(
        "^--worker COM3 --program ulvo-station --record-id "
        "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12} --station ST-01$");
    EXPECT_TRUE(expected.match(reason).hasMatch()) << reason.toStdString();
}

// A worker that ends without its result: the reason says how it ended, and keeps the last line
// of its error output only when that is an error the worker wrote, not a log line.
struct LostRow {
    const char* name;
    // Ordinary literals, so \n is a real line break between two shell commands. $$ is the shell's
    // own process id, so the kill ends the worker itself.
    const char* script;
    const char* reason;
};

class LostWorker : public FakeWorkerBase, public ::testing::TestWithParam<LostRow> {};

TEST_P(LostWorker, GetsAResultSayingHowItEnded) {
    WorkerProcess worker("ulvo-station", Script(GetParam().script));
    const WorkerResult r = RunToEnd(worker);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.outcome, OutcomeKind::WorkerLost);
    EXPECT_EQ(r.reason.toStdString(), GetParam().reason);
    EXPECT_EQ(r.resends, 0);
    EXPECT_EQ(r.timeouts, 0);
}

// An error line is kept when it starts with the worker's port and a colon, or with "ulvo-flash:".
// "COM31: busy" shows that the colon matters, since it also begins with COM3. Signals 9 and 11 are
// SIGKILL and SIGSEGV. Exit status 0 is no excuse: without a result line the worker still counts
// as lost.
INSTANTIATE_TEST_SUITE_P(
    Rows, LostWorker,
    ::testing::Values(
        LostRow{"ItsOwnErrorIsKept", "echo 'COM3: cannot load the image: bad record' >&2\nexit 2",
                "The download worker for COM3 ended without a result (exit status 2). COM3: cannot "
                "load the image: bad record"},
        LostRow{"TheProgramsErrorIsKept",
                "echo 'ulvo-flash: the program that started this worker has ended.' >&2\nexit 2",
                "The download worker for COM3 ended without a result (exit status 2). ulvo-flash: "
                "the program that started this worker has ended."},
        LostRow{"ALogLineIsNot", "echo 'ulvo.serial: COM3 opened on /dev/pts/1' >&2\nkill -KILL $$",
                "The download worker for COM3 ended without a result (signal 9)."},
        LostRow{"AnotherPortsErrorIsNot", "echo 'COM31: busy' >&2\nexit 1",
                "The download worker for COM3 ended without a result (exit status 1)."},
        LostRow{"ACrash", "kill -SEGV $$",
                "The download worker for COM3 ended without a result (signal 11)."},
        LostRow{"ACleanExitWithoutAResult", "exit 0",
                "The download worker for COM3 ended without a result (exit status 0)."}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a worker that had begun its download (its start line came) gets a record from the
// program that ran it; one that died before had sent nothing.
TEST_F(FakeWorker, ALostDownloadIsRecordedOnceByTheProgramThatRanIt) {
    const flash_test::TempStateHome state;
    WorkerProcess early("ulvo-station", Script("exit 3"));
    const WorkerResult unrecorded = RunToEnd(early);
    EXPECT_TRUE(flash_test::ReadRecords(state.RecordsFile()).empty());
    EXPECT_FALSE(unrecorded.started || unrecorded.ended) << "no record, so no record's times";

    WorkerProcess worker("ulvo-station", Script(R"(
printf '%s\n' '{"event":"start","port":"COM3","device":"/dev/pts/9","device_id":"usb-X","slot":"pci-0000:00:14.0-usb-0:1.2:1.0-port0","image_size":524288,"image_label":"Ulvo 5","image_sha256":"ab"}'
printf '%s\n' '{"event":"progress","port":"COM3","percent":4,"bytes":21000,"bytes_per_s":null,"seconds_left":null}'
kill -KILL $$)"));
    const WorkerResult r = RunToEnd(worker);
    const std::vector<QJsonObject> records = flash_test::ReadRecords(state.RecordsFile());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value("program").toString(), "ulvo-station");
    EXPECT_EQ(records[0].value("port").toString(), "COM3");
    EXPECT_EQ(records[0].value("device").toString(), "/dev/pts/9");
    EXPECT_EQ(records[0].value("device_id").toString(), "usb-X");
    EXPECT_EQ(records[0].value("slot").toString(), "pci-0000:00:14.0-usb-0:1.2:1.0-port0");
    EXPECT_EQ(records[0].value("outcome").toString().toStdString(), "worker-lost");
    EXPECT_EQ(records[0].value("reason").toString(), r.reason);
    EXPECT_EQ(records[0].value("bytes_sent").toInteger(), 21000);
    EXPECT_FALSE(records[0].value("ok").toBool(true));
    // The result made for it carries the record's times, as a worker's own result does.
    std::int64_t started = 0;
    std::int64_t ended = 0;
    ASSERT_TRUE(
        RecordScanner::ParseTime(records[0].value("started").toString().toStdString(), started));
    ASSERT_TRUE(
        RecordScanner::ParseTime(records[0].value("ended").toString().toStdString(), ended));
    EXPECT_EQ(r.started, started);
    EXPECT_EQ(r.ended, ended);
}

// A worker killed after its record and before its result has recorded its download already:
// the program that ran it finds that record by the record_id it gave the worker, in the current
// file or in one moved aside (and compressed) since, and writes no second one.
struct RecordedRow {
    const char* name;
    // What becomes of the records file after the worker's record is in it.
    const char* after;
};

void PrintTo(const RecordedRow& row, std::ostream* os) {
    *os << row.name;
}

class KilledAfterItsRecord : public FakeWorkerBase, public ::testing::TestWithParam<RecordedRow> {};

TEST_P(KilledAfterItsRecord, LeavesExactlyOneRecord) {
    const flash_test::TempStateHome state;
    const QString folder = QString::fromStdString(state.Path()) + "/ulvo";
    WorkerProcess worker("ulvo-station", Script(QString(R"(
while [ $# -gt 0 ]; do [ "$1" = --record-id ] && id=$2; shift; done
state="$XDG_STATE_HOME/ulvo"
mkdir -p "$state"
printf '%s\n' '{"event":"start","port":"COM3","device":"/dev/pts/9","device_id":"","image_size":524288,"image_label":"Ulvo 5","image_sha256":"ab"}'
printf '{"record_id":"%s","program":"ulvo-station","port":"COM3","started":"2026-01-05T08:00:00.000+00:00","ended":"2026-01-05T08:05:00.000+00:00","ok":true,"outcome":"completed"}\n' "$id" >> "$state/downloads.jsonl"
%1
kill -KILL $$)")
                                                    .arg(GetParam().after)));
    QSignalSpy started(&worker, &WorkerProcess::Started);
    const WorkerResult r = RunToEnd(worker);
    EXPECT_EQ(started.count(), 1) << "the download had begun";
    EXPECT_EQ(r.outcome, OutcomeKind::WorkerLost);
    std::vector<ScannedRecord> records;
    RecordFolderReader reader(folder.toStdString());
    reader.Read([&](const ScannedRecord& record) { records.push_back(record); },
                [](const RecordFolderReader::Problem& p) {
                    ADD_FAILURE() << p.file << ":" << p.line << ": " << p.why;
                });
    ASSERT_EQ(records.size(), 1u) << "one download, one record";
    EXPECT_EQ(records[0].outcome, "completed") << "the worker's own";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KilledAfterItsRecord,
    ::testing::Values(RecordedRow{"InTheCurrentFile", ""},
                      RecordedRow{"InAFileMovedAsideSince",
                                  R"(mv "$state/downloads.jsonl" "$state/downloads-000001.jsonl")"},
                      RecordedRow{
                          "InAFileMovedAsideAndCompressedSince",
                          R"(gzip -c "$state/downloads.jsonl" > "$state/downloads-000001.jsonl.gz"
rm "$state/downloads.jsonl")"}),
    [](const auto& info) { return std::string(info.param.name); });

// How a result's outcome is read: from its token; for a worker that writes none, ok is
// completed and a failure after the cancel line is cancelled; the reason's words never count.
struct OutcomeRow {
    const char* name;
    const char* lines;
    // Empty means that the outcome is not known, which is different from WorkerLost.
    std::optional<OutcomeKind> outcome;
};

class ResultOutcome : public FakeWorkerBase, public ::testing::TestWithParam<OutcomeRow> {};

TEST_P(ResultOutcome, ComesFromTheTokenAlone) {
    QString body;
    // Each JSON line becomes a printf of its own, in single quotes for the shell, so a row must
    // not contain a single quote.
    for (const QString& line : QString(GetParam().lines).split('\n')) {
        body += "printf '%s\\n' '" + line + "'\n";
    }
    // The script exits with 1 even for the row whose result is ok, so that row also shows that the
    // result line counts and not the exit status.
    WorkerProcess worker("ulvo-station", Script(body + "exit 1"));
    EXPECT_EQ(RunToEnd(worker).outcome, GetParam().outcome);
}

// These results leave out resends and timeouts and are still accepted as results. A failure
// without a token has no outcome, whether the cancel text stands in an earlier line or in the
// reason.
INSTANTIATE_TEST_SUITE_P(
    Rows, ResultOutcome,
    ::testing::Values(
        OutcomeRow{
            "TheTokenNamesIt",
            R"({"event":"result","port":"COM3","ok":false,"reason":"x","outcome":"timeout"})",
            OutcomeKind::Timeout},
        OutcomeRow{
            "TheTokenWinsOverTheCancelLine",
            R"({"event":"line","port":"COM3","text":"Firmware download operation canceled- unit state unknown."}
{"event":"result","port":"COM3","ok":false,"reason":"x","outcome":"line-lost"})",
            OutcomeKind::LineLost},
        OutcomeRow{
            "TheCancelLineWithoutATokenDoesNotCount",
            R"({"event":"line","port":"COM3","text":"Firmware download operation canceled- unit state unknown."}
{"event":"result","port":"COM3","ok":false,"reason":"x"})",
            std::nullopt},
        OutcomeRow{"NoTokenOk", R"({"event":"result","port":"COM3","ok":true})",
                   OutcomeKind::Completed},
        OutcomeRow{"NoTokenFailed", R"({"event":"result","port":"COM3","ok":false,"reason":"x"})",
                   std::nullopt},
        OutcomeRow{
            "TheCancelWordsInTheReasonDoNotCount",
            R"({"event":"result","port":"COM3","ok":false,"reason":"Firmware download operation canceled- unit state unknown."})",
            std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeWorker, AMissingWorkerProgramIsAFailureNamingIt) {
    // Nothing creates this file, so the start itself fails. The failure still has to arrive
    // through Finished, as RunToEnd waits for nothing else.
    WorkerProcess worker("ulvo-station", dir.filePath("no-such-worker"));
    const WorkerResult r = RunToEnd(worker);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.outcome, OutcomeKind::WorkerLost);
    EXPECT_NE(r.reason.indexOf("no-such-worker"), -1) << r.reason.toStdString();
    EXPECT_FALSE(worker.IsRunning());
}

TEST_F(FakeWorker, CancelAsksTheWorkerToStopAndItsResultCounts) {
    // The trap prints a result and exits when SIGTERM comes. A shell runs a trap only after its
    // current command has ended, so the short sleep in the loop keeps the answer quick.
    WorkerProcess worker("ulvo-station", Script(R"(
trap 'printf "%s\n" "{\"event\":\"result\",\"port\":\"COM3\",\"ok\":false,\"reason\":\"cancelled\",\"resends\":0,\"timeouts\":0}"; exit 1' TERM
printf '%s\n' '{"event":"phase","port":"COM3","phase":"writing"}'
while :; do sleep 0.05; done)"));
    QSignalSpy phases(&worker, &WorkerProcess::PhaseChanged);
    QSignalSpy finished(&worker, &WorkerProcess::Finished);
    worker.Start("COM3", {});
    // The script sets its trap before it prints the phase, so once the phase has arrived the
    // signal meets a worker that is ready for it.
    ASSERT_TRUE(phases.wait(WaitMs));
    worker.Cancel();
    ASSERT_TRUE(finished.wait(WaitMs));
    EXPECT_EQ(finished.first().first().value<WorkerResult>().reason, "cancelled");
}

TEST_F(FakeWorker, ACancelBeforeTheWorkerIsSetUpWaitsForIt) {
    // Until its first line the worker has no handler for the cancel signal yet: a signal then
    // would end it without a result, as a crash.
    WorkerProcess worker("ulvo-station", Script(R"(
sleep 0.5
trap 'printf "%s\n" "{\"event\":\"result\",\"port\":\"COM3\",\"ok\":false,\"reason\":\"cancelled\",\"resends\":0,\"timeouts\":0}"; exit 1' TERM
printf '%s\n' '{"event":"phase","port":"COM3","phase":"preparing"}'
while :; do sleep 0.05; done)"));
    QSignalSpy finished(&worker, &WorkerProcess::Finished);
    worker.Start("COM3", {});
    // Called while the script is still in its first sleep, with no trap set. The reason
    // "cancelled" can come only from the trap, so the request must have been held back until the
    // phase line.
    worker.Cancel();
    ASSERT_TRUE(finished.wait(WaitMs));
    EXPECT_EQ(finished.first().first().value<WorkerResult>().reason, "cancelled");
}

TEST_F(FakeWorker, AWorkerThatIgnoresCancelIsKilledAfterTheGrace) {
    WorkerProcess worker("ulvo-station", Script(R"(
trap '' TERM
printf '%s\n' '{"event":"phase","port":"COM3","phase":"writing"}'
while :; do sleep 0.05; done)"));
    // Short, so that the test does not sit through the normal grace. The script ignores SIGTERM,
    // so only a kill after this time can end it.
    worker.setCancelGrace(300ms);
    QSignalSpy phases(&worker, &WorkerProcess::PhaseChanged);
    QSignalSpy finished(&worker, &WorkerProcess::Finished);
    worker.Start("COM3", {});
    ASSERT_TRUE(phases.wait(WaitMs));
    const qint64 pid = worker.ProcessId();
    worker.Cancel();
    ASSERT_TRUE(finished.wait(WaitMs));
    EXPECT_FALSE(finished.first().first().value<WorkerResult>().ok);
    EXPECT_EQ(finished.first().first().value<WorkerResult>().outcome, OutcomeKind::WorkerLost);
    // Signal 0 sends nothing and only asks whether the process exists. A process that has ended
    // but not been waited for still exists, so this also shows that the worker was reaped.
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

TEST_F(FakeWorker, DestroyingTheDriverEndsItsWorker) {
    // Declared outside the block, because the last check needs the id after the worker object is
    // gone.
    qint64 pid = 0;
    {
        WorkerProcess worker("ulvo-station", Script(R"(
trap '' TERM
printf '%s\n' '{"event":"phase","port":"COM3","phase":"writing"}'
while :; do sleep 0.05; done)"));
        QSignalSpy phases(&worker, &WorkerProcess::PhaseChanged);
        worker.Start("COM3", {});
        ASSERT_TRUE(phases.wait(WaitMs));
        pid = worker.ProcessId();
        // Shows that the process is alive before the block ends, since otherwise the last check
        // would prove nothing.
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), 0), 0);
    }
    // The destructor ran at the end of the block. As the script ignores SIGTERM and nothing waits
    // in between, the destructor must have ended the process by force and reaped it before
    // returning.
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

} // namespace
