// A station's worth of ports through ulvo-flash: 64 COM names from station.conf's [ports]
// highest, downloaded side by side; a run that cannot fit in the descriptor limit refused before
// anything is sent; a worker that cannot start for want of descriptors says so.
#include "tests/support/FlashProcesses.h"
#include "tests/support/TempConfigHome.h"
#include "worker/WorkerProcess.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>

namespace {

using namespace flash_test;

// Serves as both the configured highest and the number of controllers started, so the last port,
// COM64, lies exactly on the limit.
constexpr int StationPorts = 64;

class ManyPorts : public SimFixture {
protected:
    void SetUp() override {
        // A non-empty string is the reason to skip. Skipping in SetUp keeps the test body from
        // running at all.
        if (const std::string machine = TempConfigHome::MachineSystemFile(); !machine.empty()) {
            GTEST_SKIP() << machine;
        }
    }
    // The user's station.conf with `[ports] highest=<n>`.
    void SetHighest(int highest) {
        ASSERT_TRUE(TempConfigHome::Write(config_.UserFile(), QByteArray("[ports]\nhighest=") +
                                                                  QByteArray::number(highest)));
    }

    // googletest builds a new fixture for each test, so a highest written by one test does not
    // carry over to the next.
    TempConfigHome config_;
};

TEST_F(ManyPorts, SixtyFourPortsDownloadSideBySideUpToTheConfiguredHighest) {
    // Must come before the controllers start: ulvo-sim also refuses a COM name above the highest.
    SetHighest(StationPorts);
    for (int n = 1; n <= StationPorts; ++n) {
        sims_[n] = StartSim(n);
    }
    const RunResult run = RunFlash({"--json", "--all"});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    // A set, so a port that reported twice counts once: reaching 64 takes 64 different ports.
    std::set<QString> passed;
    for (const QJsonObject& e : run.events) {
        if (e.value("event").toString() == "result" && e.value("ok").toBool()) {
            passed.insert(e.value("port").toString());
        }
    }
    EXPECT_EQ(passed.size(), static_cast<std::size_t>(StationPorts));
    EXPECT_EQ(passed.count("COM64"), 1u);
    // Counted without merging by port, so a second good record for one port would give 65 and
    // fail.
    int recorded = 0;
    for (const QJsonObject& record : ReadRecords(data_.RecordsFile())) {
        recorded += record.value("ok").toBool() ? 1 : 0;
    }
    EXPECT_EQ(recorded, StationPorts);
    // The first port, one in between and the last stand for the rest; each controller is stopped
    // before its flash is read.
    for (int n : {1, 17, StationPorts}) {
        sims_[n]->Stop();
        EXPECT_TRUE(HoldsWholeImage(sims_[n]->Flash())) << "COM" << n;
    }
}

TEST_F(ManyPorts, TheControllerTakesNoComNameAboveTheHighest) {
    SetHighest(32);
    const RunResult run =
        RunProgram(ProgramPath("ulvo-sim"), {"--port", "COM33", "--baud", "0"}, "ulvo-sim");
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.indexOf("use COM1 to COM32"), -1) << run.err.toStdString();
}

TEST_F(ManyPorts, ARunThatCannotFitIsRefusedBeforeAnythingIsSent) {
    constexpr int Ports = 6;
    QStringList ports;
    for (int n = 1; n <= Ports; ++n) {
        sims_[n] = StartSim(n);
        ports << QString("COM%1").arg(n);
    }
    // The hard limit too, so that raising the soft limit to it cannot make room.
    const RunResult run = RunProgram(
        "/bin/sh",
        QStringList{"-c", "ulimit -n 30 && exec \"$0\" \"$@\"", ProgramPath("ulvo-flash")} + ports,
        "ulvo-flash under ulimit -n 30");
    // The shell's exec replaces it with ulvo-flash, so this exit code is the program's own.
    EXPECT_EQ(run.exit, 2) << run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_NE(run.err.indexOf("6 ports do not fit in this process's 30 file descriptors: "), -1)
        << run.err.toStdString();
    EXPECT_NE(run.err.indexOf(" ports fit (each takes "), -1) << run.err.toStdString();
    for (int n = 1; n <= Ports; ++n) {
        // Each controller's own count shows that the refusal came before the first frame, even for
        // the ports that would have fitted.
        EXPECT_TRUE(sims_[n]->Stop().contains("frames: 0 received")) << "COM" << n;
    }
}

TEST(WorkerStart, WithoutDescriptorsLeftItSaysTooManyOpenFiles) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    WorkerProcess worker("ulvo-flash", ProgramPath("ulvo-flash"));
    QSignalSpy finished(&worker, &WorkerProcess::Finished);
    // Room for a few descriptors, not for a start's pipes.
    rlimit tight = before;
    // dup returns the lowest free descriptor number. The limit is one above the highest number
    // allowed, so if dup gives 9, the limit becomes 12 and at most 9, 10 and 11 can be opened.
    tight.rlim_cur = static_cast<rlim_t>(::dup(0));
    ::close(static_cast<int>(tight.rlim_cur));
    tight.rlim_cur += 3;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    worker.Start("COM1", QString(), QString(), QString());
    // Only Start runs under the tight limit. The hard limit was left alone, so the soft one may be
    // raised again.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    // Finished may already have been emitted inside Start, and wait sees only later signals, so
    // the count is checked first.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(HangCeilingMs));
    const auto result = finished.first().first().value<WorkerResult>();
    EXPECT_NE(result.reason.indexOf("could not be started: too many open files (this process "
                                    "may hold "),
              -1)
        << result.reason.toStdString();
}

} // namespace
