// Late answers through ulvo-flash: a controller that answers a command after the program's
// 5-second response period, so that the program sends the frame again and the controller
// answers both transmissions; and a serial server whose line stalls for six seconds. Whatever
// came late, each download ends as the controller's answers to its own commands say: a refusal
// is never turned into a pass, a late good answer still completes, and the outcome, the record
// and the controller's flash agree.
#include "platform/serial/ComPortMap.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/Ser2netServer.h"
#include "tests/support/StallingRelay.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace {

using namespace flash_test;
using namespace std::chrono_literals;

// Longer than the program's response period, so the frame is sent again before the answer.
constexpr std::chrono::milliseconds Late = 6000ms;
const QString LateMs = QString::number(Late.count());
// The line stalls once the last block has gone out (prepare, erase, 2057 blocks): the download
// then has only complete left to be judged by a spare answer.
constexpr std::size_t StallAtFrame = 2 + 2057;

// Each block takes the controller a little while, so its replies come apart from the next one's.
const QStringList BlockTime{"--write-ms", "2"};

struct LateCase {
    const char* name;
    QStringList controller; // ulvo-sim's options beside the defaults
    bool throughStallingLine;
    const char* outcome;
    std::optional<int> status;
    bool wholeImage;
};

const QStringList CompleteRefused{"--fault", "complete@*:status=17"};

const LateCase Cases[] = {
    {"LateEraseThenCompleteRefused", QStringList{"--erase-ms", LateMs} + CompleteRefused, false,
     "controller-status", 17, true},
    // Every transmission of the erase answered late: the resend's answer comes while the first
    // block waits.
    {"EveryEraseLateThenCompleteRefused", QStringList{"--fault", "erase@*:delay=" + LateMs} +
                                              CompleteRefused,
     false, "controller-status", 17, true},
    {"EveryEraseLateThenABlockRefusedEveryTime",
     {"--fault", "erase@*:delay=" + LateMs, "--fault", "write#500@*:status=7"}, false,
     "controller-status", 7, false},
    {"LatePrepareThenCompleteRefused", QStringList{"--fault", "prepare@*:delay=" + LateMs} +
                                           CompleteRefused,
     false, "controller-status", 17, true},
    {"LateBlockThenCompleteRefused", QStringList{"--fault", "write#1000@*:delay=" + LateMs} +
                                         CompleteRefused,
     false, "controller-status", 17, true},
    {"LateRefusalOfComplete", QStringList{"--fault", "complete:delay=" + LateMs} + CompleteRefused,
     false, "controller-status", 17, true},
    {"LateEraseCompletes", {"--fault", "erase@*:delay=" + LateMs}, false, "completed", std::nullopt,
     true},
    {"LateBlockCompletes", {"--fault", "write#700@*:delay=" + LateMs}, false, "completed",
     std::nullopt, true},
    {"LateCompleteCompletes", {"--fault", "complete:delay=" + LateMs}, false, "completed",
     std::nullopt, true},
    {"StalledNetworkLineThenCompleteRefused", CompleteRefused, true, "controller-status", 17, true},
    {"StalledNetworkLineCompletes", {}, true, "completed", std::nullopt, true},
};

std::string DeviceOf(int port) {
    return QFileInfo(QString::fromStdString(platform::ComPortMap::LinkPath(port)))
        .canonicalFilePath()
        .toStdString();
}

class LateAnswers : public SimFixture {};

// Every case on a port of its own, all in one run of ulvo-flash: each late answer costs a
// response period, and the ports wait them out side by side.
TEST_F(LateAnswers, NeverTurnARefusalIntoAPass) {
    QStringList ports;
    std::map<QString, const LateCase*> caseOf;
    std::map<QString, int> comOf;
    std::vector<int> stalling;
    int com = 0;
    for (const LateCase& c : Cases) {
        ++com;
        sims_[com] = StartSim(com, BlockTime + c.controller);
        const QString name = QString("COM%1").arg(com);
        if (c.throughStallingLine) {
            stalling.push_back(com);
        } else {
            ports << name;
            caseOf[name] = &c;
            comOf[name] = com;
        }
    }
    std::vector<std::string> devices;
    for (int n : stalling) {
        devices.push_back(DeviceOf(n));
    }
    // Without its wait for more characters ser2net passes each reply on as it comes, so a
    // download through it takes about as long as on the line itself.
    Ser2netServer server(devices, Ser2netServer::Accepter::Raw, {"chardelay: false"});
    std::vector<std::unique_ptr<StallingRelay>> relays;
    for (std::size_t i = 0; i < stalling.size(); ++i) {
        relays.push_back(std::make_unique<StallingRelay>(server.Port(i), StallAtFrame, Late));
        const QString address = QString::fromStdString(relays.back()->Address());
        ports << address;
        caseOf[address] = &Cases[stalling[i] - 1];
        comOf[address] = stalling[i];
    }

    const RunResult run = RunFlash(QStringList{"--json"} + ports);
    EXPECT_EQ(run.exit, 1) << run.err.toStdString();
    for (const auto& relay : relays) {
        EXPECT_TRUE(relay->Stalled());
    }
    std::map<QString, QJsonObject> results;
    for (const QJsonObject& event : run.events) {
        if (event.value("event").toString() == "result") {
            results[event.value("port").toString()] = event;
        }
    }
    std::map<QString, QJsonObject> records;
    for (const QJsonObject& record : ReadRecords(data_.RecordsFile())) {
        EXPECT_FALSE(records.count(record.value("port").toString()))
            << "two records for " << record.value("port").toString().toStdString();
        records[record.value("port").toString()] = record;
    }
    for (const auto& [port, c] : caseOf) {
        SCOPED_TRACE(std::string(c->name) + " on " + port.toStdString());
        const bool completed = std::string(c->outcome) == "completed";
        ASSERT_TRUE(results.count(port));
        const QJsonObject& result = results[port];
        EXPECT_EQ(result.value("outcome").toString().toStdString(), c->outcome)
            << result.value("reason").toString().toStdString();
        EXPECT_EQ(result.value("ok").toBool(), completed);
        EXPECT_EQ(result.contains("status"), c->status.has_value());
        if (c->status) {
            EXPECT_EQ(result.value("status").toInt(), *c->status);
        }
        ASSERT_TRUE(records.count(port));
        const QJsonObject& record = records[port];
        EXPECT_EQ(record.value("ok").toBool(), completed);
        EXPECT_EQ(record.value("outcome").toString().toStdString(), c->outcome);
        EXPECT_EQ(record.value("status").toInt(-1), c->status.value_or(-1));
        sims_[comOf[port]]->Stop();
        EXPECT_EQ(HoldsWholeImage(sims_[comOf[port]]->Flash()), c->wholeImage);
    }
    // The refused block is where that download ended: it did not carry on past it.
    QJsonObject refusedBlock;
    for (const auto& [port, c] : caseOf) {
        if (std::string(c->name) == "EveryEraseLateThenABlockRefusedEveryTime") {
            refusedBlock = records[port];
        }
    }
    EXPECT_LT(refusedBlock.value("bytes_sent").toInt(), 500 * 247);
    EXPECT_TRUE(refusedBlock.value("reason").toString().contains("Onboard Flash Programming Failed"))
        << refusedBlock.value("reason").toString().toStdString();
}

} // namespace
