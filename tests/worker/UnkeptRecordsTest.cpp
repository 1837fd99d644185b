// ulvo-flash where download records cannot be kept: a records folder that cannot be written
// stops every port before anything is sent; a record lost after its download (the disk filled
// meanwhile) is told on standard error, counted in the summary and fails the run, while the
// download keeps its own outcome. Real ulvo-flash and ulvo-sim processes; the folder is spoiled
// in a mount namespace of ulvo-flash's own (SpoiledStateHome).
#include "tests/support/FlashProcesses.h"
#include "tests/support/SpoiledStateHome.h"
#include "tests/support/UnkeptRecordsLine.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>

namespace {

using namespace flash_test;

struct Events {
    std::map<QString, std::vector<QJsonObject>> ports;
    QJsonObject summary;
};

Events ByPort(const RunResult& run) {
    Events events;
    for (const QJsonObject& event : run.events) {
        if (event.contains("port")) {
            events.ports[event.value("port").toString()].push_back(event);
        } else if (event.value("event").toString() == "summary") {
            events.summary = event;
        }
    }
    return events;
}

using UnkeptRecords = SimFixture;

TEST_F(UnkeptRecords, AReadOnlyRecordsFolderSendsNothingAndSaysWhy) {
    auto com1 = StartSim(1);
    auto com2 = StartSim(2);
    const SpoiledStateHome state(SpoiledStateHome::Way::ReadOnly);
    if (!state.Unavailable().empty()) {
        GTEST_SKIP() << state.Unavailable();
    }
    const RunResult run =
        RunFlashThrough(state.Wrapper(ProgramPath("ulvo-flash")), {"--json", "COM1", "COM2"});
    EXPECT_EQ(run.exit, 2) << run.err.toStdString();
    const Events events = ByPort(run);
    ASSERT_EQ(events.ports.size(), 2u) << run.out.toStdString();
    for (const auto& [port, lines] : events.ports) {
        // The result alone: no start line, no download.
        ASSERT_EQ(lines.size(), 1u) << port.toStdString() << ": " << run.out.toStdString();
        const QJsonObject& result = lines.front();
        EXPECT_EQ(result.value("event").toString(), "result");
        EXPECT_FALSE(result.value("ok").toBool());
        EXPECT_EQ(result.value("outcome").toString(), "set-up");
        EXPECT_FALSE(result.contains("record_error")) << "no download, no record due";
        const std::string reason = result.value("reason").toString().toStdString();
        ExpectUnkeptRecordsLine(reason, state.Path());
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
    EXPECT_EQ(events.summary.value("failed").toInt(), 2);
    EXPECT_TRUE(com1->Stop().contains("frames: 0 received"));
    EXPECT_TRUE(com2->Stop().contains("frames: 0 received"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(state.RecordsFile())));
}

// The line every writer gives for a record the full disk refused, led by its port.
bool ToldLost(const QByteArray& err, const QString& port, const std::string& recordsFile) {
    for (const QByteArray& line : err.split('\n')) {
        const std::string text = line.toStdString();
        if (text.rfind(port.toStdString() +
                           ": The download record could not be written: " + recordsFile + ": ",
                       0) == 0 &&
            text.find(std::strerror(ENOSPC)) != std::string::npos) {
            return true;
        }
    }
    return false;
}

struct LostCase {
    const char* name;
    bool json;
};

void PrintTo(const LostCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordLostAfterItsDownload : public SimFixture,
                                   public ::testing::WithParamInterface<LostCase> {};

TEST_P(RecordLostAfterItsDownload, IsToldCountedAndFailsTheRunButNotTheDownload) {
    const LostCase& c = GetParam();
    auto com1 = StartSim(1);
    // A port that goes away mid-download fails at once, with an outcome of its own.
    auto com2 = StartSim(2, {"--fault", "write#100:vanish"});
    // Filled before ulvo-flash starts: the records file can be made, but no record written.
    const SpoiledStateHome state(SpoiledStateHome::Way::Full);
    if (!state.Unavailable().empty()) {
        GTEST_SKIP() << state.Unavailable();
    }
    QStringList arguments{"COM1", "COM2"};
    if (c.json) {
        arguments.prepend("--json");
    }
    const RunResult run = RunFlashThrough(state.Wrapper(ProgramPath("ulvo-flash")), arguments);
    EXPECT_EQ(run.exit, 3) << run.err.toStdString();
    for (const char* port : {"COM1", "COM2"}) {
        EXPECT_TRUE(ToldLost(run.err, port, state.RecordsFile()))
            << port << ": " << run.err.toStdString();
    }
    if (c.json) {
        const Events events = ByPort(run);
        ASSERT_EQ(events.ports.size(), 2u) << run.out.toStdString();
        const QJsonObject com1Result = events.ports.at("COM1").back();
        const QJsonObject com2Result = events.ports.at("COM2").back();
        EXPECT_TRUE(com1Result.value("ok").toBool());
        EXPECT_EQ(com1Result.value("outcome").toString(), "completed");
        EXPECT_FALSE(com2Result.value("ok").toBool());
        EXPECT_EQ(com2Result.value("outcome").toString(), "line-lost");
        for (const QJsonObject& result : {com1Result, com2Result}) {
            EXPECT_TRUE(result.value("record_error")
                            .toString()
                            .startsWith("The download record could not be written: "))
                << result.value("port").toString().toStdString();
        }
        EXPECT_EQ(events.summary.value("completed").toInt(), 1);
        EXPECT_EQ(events.summary.value("failed").toInt(), 1);
        EXPECT_EQ(events.summary.value("records_lost"), QJsonValue(2)) << run.out.toStdString();
    } else {
        const QString out = QString::fromUtf8(run.out);
        EXPECT_TRUE(out.contains("\nCOM1: completed\n")) << out.toStdString();
        EXPECT_TRUE(out.contains("\nCOM2: failed: ")) << out.toStdString();
        const QString summary = out.trimmed().split('\n').last();
        EXPECT_TRUE(summary.startsWith("ulvo-flash: 1 of 2 ports completed in "))
            << summary.toStdString();
        EXPECT_TRUE(summary.endsWith("; not completed: COM2; 2 download records could not be "
                                     "written"))
            << summary.toStdString();
    }
    com1->Stop();
    EXPECT_TRUE(HoldsWholeImage(com1->Flash()));
}

INSTANTIATE_TEST_SUITE_P(Rows, RecordLostAfterItsDownload,
                         ::testing::Values(LostCase{"JsonLines", true},
                                           LostCase{"PlainLines", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A worker alone, as a script may run it, says so in its own status too.
TEST_F(UnkeptRecords, AWorkerWhoseRecordIsLostAfterItsDownloadExitsThree) {
    auto com1 = StartSim(1);
    const SpoiledStateHome state(SpoiledStateHome::Way::Full);
    if (!state.Unavailable().empty()) {
        GTEST_SKIP() << state.Unavailable();
    }
    const RunResult run =
        RunFlashThrough(state.Wrapper(ProgramPath("ulvo-flash")), {"--worker", "COM1"});
    EXPECT_EQ(run.exit, 3) << run.err.toStdString();
    EXPECT_TRUE(ToldLost(run.err, "COM1", state.RecordsFile())) << run.err.toStdString();
    ASSERT_FALSE(run.events.empty());
    const QJsonObject& result = run.events.back();
    EXPECT_EQ(result.value("event").toString(), "result");
    EXPECT_TRUE(result.value("ok").toBool());
    EXPECT_EQ(result.value("outcome").toString(), "completed");
    const QString recordError = result.value("record_error").toString();
    EXPECT_TRUE(recordError.startsWith("The download record could not be written: "))
        << recordError.toStdString();
    // The worker's own line, once, before its result.
    int told = 0;
    for (const QJsonObject& e : run.events) {
        told += e.value("event").toString() == "line" && e.value("text").toString() == recordError;
    }
    EXPECT_EQ(told, 1);
    com1->Stop();
    EXPECT_TRUE(HoldsWholeImage(com1->Flash()));
}

} // namespace
