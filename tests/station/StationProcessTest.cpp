// The station with real processes all round: ulvo-station itself in automatic mode, and a worker
// that dies under the station's window. Controllers are ulvo-sim processes on pseudo-terminals
// mapped as COM names in the test's own data folder; automatic numbering is off through the
// environment, so the station lists only them.
#include "platform/serial/ComPortMap.h"
#include "station/PortTile.h"
#include "station/StationWindow.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/TempDataHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <set>

namespace {

using namespace flash_test;
using State = station::PortTile::State;

// ulvo-station as a process, with ulvo-sim processes as its controllers.
using StationProcess = SimFixture;

TEST_F(StationProcess, AutostartCompletesEveryListedPortAndRecordsEach) {
    // COM17 is mapped, but above the listed ports: the station never starts it.
    StartListedAndUnlisted();
    QProcess station;
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.setProcessEnvironment(ProgramEnvironment());
    station.start(ProgramPath("ulvo-station"), {"--autostart"});
    ASSERT_TRUE(station.waitForStarted(HangCeilingMs));

    // The station says nothing on its output; each finished download leaves its record.
    QElapsedTimer waited;
    waited.start();
    std::vector<QJsonObject> records;
    while (records.size() < 3 && waited.elapsed() < HangCeilingMs &&
           station.state() == QProcess::Running) {
        station.waitForFinished(500);
        records = ReadRecords(data_.RecordsFile());
    }
    ASSERT_EQ(station.state(), QProcess::Running) << "the station ended by itself";
    ASSERT_EQ(records.size(), 3u) << "waiting for three records: the ceiling passed";

    std::set<QString> ports;
    for (const QJsonObject& record : records) {
        EXPECT_EQ(record.value("program").toString(), "ulvo-station");
        EXPECT_TRUE(record.value("ok").toBool()) << record.value("reason").toString().toStdString();
        // The station names no unit yet.
        EXPECT_EQ(record.value("unit"), QJsonValue(""))
            << record.value("port").toString().toStdString();
        ports.insert(record.value("port").toString());
    }
    EXPECT_EQ(ports, (std::set<QString>{"COM1", "COM2", "COM3"}));

    EXPECT_EQ(QDir(QString::fromStdString(platform::ComPortMap::PortsDir()))
                  .entryList(QDir::System | QDir::NoDotAndDotDot, QDir::Name)
                  .join(' ')
                  .toStdString(),
              "COM1 COM17 COM2 COM3")
        << "the station numbered a device of the machine";

    // A kiosk station is ended from outside; its workers have all finished by now.
    station.terminate();
    ASSERT_TRUE(station.waitForFinished(HangCeilingMs));
    EXPECT_EQ(WorkersAlive(data_.Path()), 0);
    EXPECT_EQ(ReadRecords(data_.RecordsFile()).size(), 3u) << "a port was downloaded twice";
    for (int n : {1, 2, 3}) {
        sims_[n]->Stop();
        EXPECT_TRUE(HoldsWholeImage(sims_[n]->Flash())) << "COM" << n;
    }
}

// A station configuration that does not read right stops the station before any port starts:
// the kiosk, with nobody to close a box, says it on standard error and exits 2.
TEST_F(StationProcess, AConfigurationThatDoesNotReadRightStopsTheStation) {
    if (const std::string why = TempConfigHome::MachineSystemFile(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    TempConfigHome config;
    ASSERT_TRUE(TempConfigHome::Write(config.SystemFile(), "# the line's lock\n[Approved]\n"
                                                           "locked=true\n"));
    auto com1 = StartSim(1);
    QProcess station;
    station.setProcessEnvironment(ProgramEnvironment());
    station.start(ProgramPath("ulvo-station"), {"--autostart", "--kiosk"});
    ASSERT_TRUE(station.waitForStarted(HangCeilingMs));
    // Ends by itself; a station that opened instead starts COM1 and leaves its record.
    QElapsedTimer waited;
    waited.start();
    while (station.state() == QProcess::Running && waited.elapsed() < HangCeilingMs &&
           ReadRecords(data_.RecordsFile()).empty()) {
        station.waitForFinished(500);
    }
    if (station.state() != QProcess::NotRunning) {
        station.kill();
        station.waitForFinished(HangCeilingMs);
        FAIL() << "the station opened";
    }
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 2);
    // Qt may add its own notices; the station's say is one line.
    QStringList said;
    for (const QString& line : QString::fromUtf8(station.readAllStandardError()).split('\n')) {
        if (line.startsWith("ulvo-station: ")) {
            said << line;
        }
    }
    ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
    EXPECT_EQ(said.front().toStdString(),
              "ulvo-station: " + config.SystemFile() +
                  ": line 2: unknown section [Approved]; did you mean [approved]? (names are "
                  "matched exactly, case included). Mend the file: nothing is sent until it "
                  "reads right.");
    EXPECT_TRUE(com1->Stop().contains("frames: 0 received"));
    EXPECT_TRUE(ReadRecords(data_.RecordsFile()).empty());
}

TEST_F(StationProcess, AKilledWorkerFailsItsTileWithTheSignalAndGetsItsRecord) {
    // Slow block writes keep the download under way while the worker is killed.
    auto com1 = StartSim(1, {"--write-ms", "30"});
    auto com2 = StartSim(2);
    station::StationWindow window;
    window.Reload();
    ASSERT_EQ(window.Ports(), (std::vector<int>{1, 2}));
    window.StartAll();
    ASSERT_TRUE(PumpUntil([&] { return window.Tile(1)->ProgressPercent() > 0; }, HangCeiling))
        << "COM1's download never got under way";
    const std::vector<qint64> workers = WorkerIds(data_.Path());
    qint64 victim = 0;
    for (const qint64 id : workers) {
        QFile cmdline(QString("/proc/%1/cmdline").arg(id));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("COM1")) {
            victim = id;
        }
    }
    ASSERT_NE(victim, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(victim), SIGKILL), 0);
    ASSERT_TRUE(PumpUntil([&] { return window.RunningCount() == 0; }, HangCeiling))
        << "waiting for every worker to end: the ceiling passed";

    EXPECT_EQ(window.Tile(2)->CurrentState(), State::Passed) << "the other port goes on";
    ASSERT_EQ(window.Tile(1)->CurrentState(), State::Failed);
    const QString reason = window.Tile(1)->ResultText();
    // How the worker ended, and nothing of the log lines it wrote before it was killed.
    EXPECT_EQ(reason.toStdString(),
              "The download worker for COM1 ended without a result (signal 9).");
    ASSERT_TRUE(window.Tile(1)->LastResult().has_value());
    EXPECT_EQ(window.Tile(1)->LastResult()->outcome, OutcomeKind::WorkerLost);
    EXPECT_EQ(window.Tile(1)->LastResult()->reason, reason);
    EXPECT_TRUE(window.Messages().contains("COM1: " + reason));

    ExpectOneLostBesideOneCompleted(ReadRecords(data_.RecordsFile()), "ulvo-station", 1, reason, 1);
}

} // namespace
