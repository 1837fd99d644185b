// ulvo-flash as a production line runs it: --all over the ports mapped in the test's own data
// folder, automatic numbering off through the environment, and a worker that dies mid-download.
#include "image/ImageLayout.h"
#include "platform/serial/ComPortMap.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDataHome.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <set>

namespace {

using namespace flash_test;

class UlvoFlashAll : public SimFixture {
protected:
    static std::vector<QJsonObject> OfKind(const RunResult& run, const char* kind) {
        std::vector<QJsonObject> found;
        for (const QJsonObject& e : run.events) {
            if (e.value("event").toString() == kind) {
                found.push_back(e);
            }
        }
        return found;
    }
};

TEST_F(UlvoFlashAll, AllDownloadsToEveryListedPortAndNumbersNoOtherDevice) {
    // COM17 is mapped, but above the listed ports: --all leaves it alone.
    StartListedAndUnlisted();
    LiveFlash flash({"--all"});
    const RunResult run = flash.Finish();
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    // With numbering off the folder holds the names the test made, and nothing else: none of
    // the machine's own serial devices got a number.
    EXPECT_EQ(QDir(QString::fromStdString(platform::ComPortMap::PortsDir()))
                  .entryList(QDir::System | QDir::NoDotAndDotDot, QDir::Name)
                  .join(' ')
                  .toStdString(),
              "COM1 COM17 COM2 COM3");

    std::set<QString> passed;
    for (const QJsonObject& result : OfKind(run, "result")) {
        EXPECT_TRUE(result.value("ok").toBool()) << result.value("reason").toString().toStdString();
        passed.insert(result.value("port").toString());
    }
    EXPECT_EQ(passed, (std::set<QString>{"COM1", "COM2", "COM3"}));
    const std::vector<QJsonObject> summary = OfKind(run, "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].value("completed").toInt(), 3);

    std::set<QString> recorded;
    for (const QJsonObject& record : ReadRecords(data_.RecordsFile())) {
        EXPECT_EQ(record.value("program").toString(), "ulvo-flash");
        EXPECT_TRUE(record.value("ok").toBool());
        EXPECT_EQ(record.value("bytes_sent").toInteger(), ImageLayout::BytesToSend(524288));
        recorded.insert(record.value("port").toString());
    }
    EXPECT_EQ(recorded, passed);
    for (int n : {1, 2, 3}) {
        sims_[n]->Stop();
        EXPECT_TRUE(HoldsWholeImage(sims_[n]->Flash())) << "COM" << n;
    }
}

TEST_F(UlvoFlashAll, AKilledWorkerFailsItsPortWithTheSignalAndGetsItsRecord) {
    // Slow block writes keep the download under way while the worker is killed.
    auto com1 = StartSim(1);
    auto com2 = StartSim(2, {"--write-ms", "30"});
    // The lost worker's unit comes from its start line into the record made for it.
    const QString unit = "SN 0043=B";
    LiveFlash flash({"COM1", "COM2=" + unit});
    qint64 bytesReported = 0;
    ASSERT_TRUE(flash.WaitForEvent(
        [&](const QJsonObject& e) {
            if (e.value("port").toString() != "COM2" || e.value("event").toString() != "progress") {
                return false;
            }
            bytesReported = e.value("bytes").toInteger();
            return bytesReported > 0;
        },
        "COM2's first bytes"))
        << "COM2's download never got under way";
    // The worker whose command line names COM2.
    qint64 victim = 0;
    for (const qint64 id : WorkerIds(data_.Path())) {
        QFile cmdline(QString("/proc/%1/cmdline").arg(id));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("COM2")) {
            victim = id;
        }
    }
    ASSERT_NE(victim, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(victim), SIGKILL), 0);

    const RunResult run = flash.Finish();
    EXPECT_EQ(run.exit, 1);
    QString reason;
    int results = 0;
    for (const QJsonObject& result : OfKind(run, "result")) {
        if (result.value("port").toString() == "COM2") {
            ++results;
            EXPECT_FALSE(result.value("ok").toBool());
            EXPECT_EQ(result.value("outcome").toString().toStdString(), "worker-lost");
            EXPECT_EQ(result.value("unit").toString(), unit);
            reason = result.value("reason").toString();
        } else {
            EXPECT_TRUE(result.value("ok").toBool()) << "the other port goes on";
        }
    }
    EXPECT_EQ(results, 1);
    // How the worker ended, and nothing of the log lines it wrote before it was killed.
    EXPECT_EQ(reason.toStdString(),
              "The download worker for COM2 ended without a result (signal 9).");
    EXPECT_EQ(OfKind(run, "summary").at(0).value("failed").toInt(), 1);

    ExpectOneLostBesideOneCompleted(ReadRecords(data_.RecordsFile()), "ulvo-flash", 2, reason,
                                    bytesReported, unit);
    EXPECT_EQ(WorkersAlive(data_.Path()), 0);
}

} // namespace
