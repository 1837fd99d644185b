// The worker driver on its own, against small scripts that print what a worker prints: the
// faults a real worker cannot be made to show on demand (no result line, a crash, a worker
// that ignores the cancel request, a program that is not there).
#include "station/WorkerProcess.h"
#include "tests/support/PumpUntil.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using station::WorkerProcess;
using station::WorkerResult;

// Bounds each wait for a signal. A wait returns as soon as its signal comes, so a generous ceiling
// costs time only in a failing test.
constexpr int WaitMs = HangCeilingMs;

// Each test writes a script, hands its path to the driver as the worker program and watches the
// driver's signals through spies. No serial port is involved: COM3 is only a name passed along.
class FakeWorker : public ::testing::Test {
protected:
    // Writes an executable shell script that plays the worker.
    QString Script(const QString& body) {
        // The counter gives each script of a test its own file, worker1.sh, then worker2.sh, so a
        // second one never overwrites the first.
        const QString path = dir.filePath(QString("worker%1.sh").arg(++count));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        // Closing flushes the buffered text; a script started before that could be read empty or
        // cut short.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    WorkerResult Run(WorkerProcess& worker) {
        // The spy's wait counts only emissions that come after it is called. Finished must
        // therefore come from the event loop, not from inside Start, even when the program cannot
        // be started.
        QSignalSpy finished(&worker, &WorkerProcess::Finished);
        worker.Start("COM3", {});
        EXPECT_TRUE(finished.wait(WaitMs));
        EXPECT_EQ(finished.count(), 1);
        // A failed EXPECT does not leave the function, so an empty spy is possible here; the
        // default result avoids reading the first entry of an empty list.
        return finished.isEmpty() ? WorkerResult{} : finished.first().first().value<WorkerResult>();
    }

    QTemporaryDir dir;
    int count = 0;
};

TEST_F(FakeWorker, HandsOnEveryEventAndTheResult) {
    // The stderr line and the line that is not JSON must add no event. The sleep splits one record
    // after "te", and neither half parses alone, so the driver has to keep the first until the
    // newline comes.
    WorkerProcess worker(nullptr, Script(R"(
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
    // These spies must exist before Run, which turns the event loop until the worker has finished;
    // signals emitted earlier would go unrecorded.
    QSignalSpy started(&worker, &WorkerProcess::Started);
    QSignalSpy phases(&worker, &WorkerProcess::PhaseChanged);
    QSignalSpy lines(&worker, &WorkerProcess::LineAdded);
    QSignalSpy progress(&worker, &WorkerProcess::Progressed);
    const WorkerResult r = Run(worker);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.resends, 2);
    EXPECT_EQ(r.timeouts, 1);
    ASSERT_EQ(started.count(), 1);
    const auto s = started.first().first().value<station::WorkerStart>();
    EXPECT_EQ(s.device, "/dev/pts/9");
    EXPECT_EQ(s.deviceId, "usb-FTDI_X-if00-port0");
    EXPECT_EQ(s.imageSize, 524288);
    ASSERT_EQ(phases.count(), 1);
    EXPECT_EQ(phases.first().first().toString(), "erasing");
    // A line split across two reads arrives whole.
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.first().first().toString(), "Erasing flash");
    ASSERT_EQ(progress.count(), 2);
    const auto p0 = progress.at(0).first().value<station::WorkerProgress>();
    const auto p1 = progress.at(1).first().value<station::WorkerProgress>();
    EXPECT_EQ(p0.percent, 42);
    // A null seconds_left means no estimate and must stay distinct from zero seconds; the next
    // record's 12.5 arrives as a value.
    EXPECT_FALSE(p0.secondsLeft.has_value());
    ASSERT_TRUE(p1.secondsLeft.has_value());
    EXPECT_DOUBLE_EQ(*p1.secondsLeft, 12.5);
    EXPECT_FALSE(worker.IsRunning());
}

TEST_F(FakeWorker, PassesThePortAndTheStationAsProgram) {
    // The script returns its own arguments as the failure reason, so the result carries the whole
    // command line. Start's empty second argument adds nothing to it.
    WorkerProcess worker(nullptr, Script(R"(
reason="$*"
printf '{"event":"result","port":"COM3","ok":false,"reason":"%s","resends":0,"timeouts":0}\n' "$reason"
exit 1)"));
    EXPECT_EQ(Run(worker).reason, "--worker COM3 --program ulvo-station");
}

TEST_F(FakeWorker, AWorkerEndingWithoutAResultIsAFailureWithWhatItSaid) {
    WorkerProcess worker(nullptr, Script("echo 'cannot load the image: bad record' >&2\nexit 2"));
    const WorkerResult r = Run(worker);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.indexOf("COM3"), -1) << r.reason.toStdString();
    EXPECT_NE(r.reason.indexOf("exit status 2"), -1) << r.reason.toStdString();
    EXPECT_NE(r.reason.indexOf("bad record"), -1) << r.reason.toStdString();
}

TEST_F(FakeWorker, ACrashedWorkerIsAFailure) {
    // $$ is the shell's own process id, so the very process the driver started dies by a signal
    // and leaves no exit status of its own.
    WorkerProcess worker(nullptr, Script("kill -SEGV $$"));
    const WorkerResult r = Run(worker);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.indexOf("stopped unexpectedly"), -1) << r.reason.toStdString();
}

TEST_F(FakeWorker, AMissingWorkerProgramIsAFailureNamingIt) {
    WorkerProcess worker(nullptr, dir.filePath("no-such-worker"));
    const WorkerResult r = Run(worker);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.indexOf("no-such-worker"), -1) << r.reason.toStdString();
    EXPECT_FALSE(worker.IsRunning());
}

TEST_F(FakeWorker, CancelAsksTheWorkerToStopAndItsResultCounts) {
    WorkerProcess worker(nullptr, Script(R"(
trap 'printf "%s\n" "{\"event\":\"result\",\"port\":\"COM3\",\"ok\":false,\"reason\":\"cancelled\",\"resends\":0,\"timeouts\":0}"; exit 1' TERM
printf '%s\n' '{"event":"phase","port":"COM3","phase":"writing"}'
while :; do sleep 0.05; done)"));
    QSignalSpy phases(&worker, &WorkerProcess::PhaseChanged);
    QSignalSpy finished(&worker, &WorkerProcess::Finished);
    worker.Start("COM3", {});
    // The script sets its trap before it prints the phase, so once the phase is seen the cancel
    // signal will find a handler.
    ASSERT_TRUE(phases.wait(WaitMs));
    worker.Cancel();
    ASSERT_TRUE(finished.wait(WaitMs));
    EXPECT_EQ(finished.first().first().value<WorkerResult>().reason, "cancelled");
}

TEST_F(FakeWorker, ACancelBeforeTheWorkerIsSetUpWaitsForIt) {
    // Until its first line the worker has no handler for the cancel signal yet: a signal then
    // would end it without a result, as a crash.
    WorkerProcess worker(nullptr, Script(R"(
sleep 0.5
trap 'printf "%s\n" "{\"event\":\"result\",\"port\":\"COM3\",\"ok\":false,\"reason\":\"cancelled\",\"resends\":0,\"timeouts\":0}"; exit 1' TERM
printf '%s\n' '{"event":"phase","port":"COM3","phase":"preparing"}'
while :; do sleep 0.05; done)"));
    QSignalSpy finished(&worker, &WorkerProcess::Finished);
    worker.Start("COM3", {});
    // No event loop turn lies between Start and Cancel, so the request is made while the script
    // has yet to set its trap. The reason "cancelled" can only come from that trap, which shows
    // the request was held back.
    worker.Cancel();
    ASSERT_TRUE(finished.wait(WaitMs));
    EXPECT_EQ(finished.first().first().value<WorkerResult>().reason, "cancelled");
}

TEST_F(FakeWorker, AWorkerThatIgnoresCancelIsKilledAfterTheGrace) {
    WorkerProcess worker(nullptr, Script(R"(
trap '' TERM
printf '%s\n' '{"event":"phase","port":"COM3","phase":"writing"}'
while :; do sleep 0.05; done)"));
    // Set before the cancel, and short, because this script ignores TERM and the test has to sit
    // out the whole grace.
    worker.setCancelGrace(300ms);
    QSignalSpy phases(&worker, &WorkerProcess::PhaseChanged);
    QSignalSpy finished(&worker, &WorkerProcess::Finished);
    worker.Start("COM3", {});
    ASSERT_TRUE(phases.wait(WaitMs));
    const qint64 pid = worker.ProcessId();
    worker.Cancel();
    ASSERT_TRUE(finished.wait(WaitMs));
    EXPECT_FALSE(finished.first().first().value<WorkerResult>().ok);
    // Signal 0 delivers nothing and only asks whether the process exists. It would still succeed
    // for an ended child nobody had waited for, so failure shows the worker was reaped too.
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

TEST_F(FakeWorker, DestroyingTheDriverEndsItsWorker) {
    qint64 pid = 0;
    {
        WorkerProcess worker(nullptr, Script(R"(
trap '' TERM
printf '%s\n' '{"event":"phase","port":"COM3","phase":"writing"}'
while :; do sleep 0.05; done)"));
        QSignalSpy phases(&worker, &WorkerProcess::PhaseChanged);
        worker.Start("COM3", {});
        ASSERT_TRUE(phases.wait(WaitMs));
        pid = worker.ProcessId();
        // Shows the id names a live process first; otherwise the check after the block could pass
        // without proving anything.
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), 0), 0);
    }
    // No event loop turn follows the block, so the destructor itself must end the worker and wait
    // for it. TERM would not be enough, as the script ignores it.
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

} // namespace
