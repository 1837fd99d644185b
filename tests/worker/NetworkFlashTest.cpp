// ulvo-flash over network ports: a real ser2net serves an ulvo-sim's pseudo-terminal on a
// loopback port, raw (tcp://) or with RFC 2217 (rfc2217://), named by its address or by a COM
// name that stands for it; a server that dies under a download; and every way a connection
// fails before anything is sent.
#include "image/ImageLayout.h"
#include "image/ImageLoader.h"
#include "platform/serial/ComPortMap.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/Ser2netServer.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace flash_test;
using Accepter = Ser2netServer::Accepter;

// Image bytes in four blocks.
constexpr qint64 SomeBlocks = 4 * 247;

std::string Text(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The device behind COM<n>: the pseudo-terminal a controller put there, which ser2net serves.
std::string DeviceOf(int port) {
    return QFileInfo(QString::fromStdString(platform::ComPortMap::LinkPath(port)))
        .canonicalFilePath()
        .toStdString();
}

// The events of one port, in order.
std::vector<QJsonObject> EventsOf(const RunResult& run, const QString& port) {
    std::vector<QJsonObject> events;
    for (const QJsonObject& event : run.events) {
        if (event.value("port").toString() == port) {
            events.push_back(event);
        }
    }
    return events;
}

// The one result line of a port; an empty object (and a failure) when there is not exactly one.
QJsonObject ResultOf(const RunResult& run, const QString& port) {
    std::vector<QJsonObject> results;
    for (const QJsonObject& event : EventsOf(run, port)) {
        if (event.value("event").toString() == "result") {
            results.push_back(event);
        }
    }
    EXPECT_EQ(results.size(), 1u) << port.toStdString() << ": " << run.out.toStdString();
    return results.size() == 1 ? results[0] : QJsonObject();
}

// The record of a port among the records.
QJsonObject RecordOf(const std::vector<QJsonObject>& records, const QString& port) {
    for (const QJsonObject& record : records) {
        if (record.value("port").toString() == port) {
            return record;
        }
    }
    ADD_FAILURE() << "no record for " << port.toStdString();
    return {};
}

class NetworkFlash : public SimFixture {
protected:
    std::vector<QJsonObject> Records() const { return ReadRecords(data_.RecordsFile()); }

    // A whole download named `port`, through a server that serves the controller behind `sim`:
    // the run, its result, its record (port `port`, device `address`) and the controller's
    // flash.
    void ExpectWholeDownload(const QString& port, const std::string& address, Sim& sim) {
        const std::size_t recordsBefore = Records().size();
        const RunResult run = RunFlash({"--json", port});
        EXPECT_EQ(run.exit, 0) << run.err.toStdString();
        const std::vector<QJsonObject> events = EventsOf(run, port);
        ASSERT_FALSE(events.empty()) << run.out.toStdString();
        EXPECT_EQ(events.front().value("event").toString(), "start") << Text(events.front());
        EXPECT_EQ(events.front().value("device").toString().toStdString(), address);
        const QJsonObject result = ResultOf(run, port);
        EXPECT_TRUE(result.value("ok").toBool()) << Text(result);
        EXPECT_EQ(result.value("outcome").toString(), "completed") << Text(result);

        const std::vector<QJsonObject> records = Records();
        ASSERT_EQ(records.size(), recordsBefore + 1);
        const QJsonObject& record = records.back();
        EXPECT_EQ(record.value("port").toString(), port) << Text(record);
        EXPECT_EQ(record.value("device").toString().toStdString(), address) << Text(record);
        EXPECT_TRUE(record.contains("device_id")) << Text(record);
        EXPECT_EQ(record.value("device_id").toString(), "") << Text(record);
        EXPECT_EQ(record.value("outcome").toString(), "completed") << Text(record);
        EXPECT_EQ(record.value("bytes_sent").toInteger(), ImageLayout::BytesToSend(524288));

        sim.Stop();
        EXPECT_TRUE(HoldsWholeImage(sim.Flash())) << port.toStdString();
    }
};

// The image sends bytes 0xFF, which telnet must double on the wire: without them a download
// through rfc2217:// would prove nothing about the escaping.
TEST(NetworkFlashImage, SendsBytesThatTelnetEscapes) {
    const FirmwareImage image = ImageLoader::Embedded();
    const auto size = static_cast<std::int64_t>(image.bytes.size());
    int escaped = 0;
    for (std::int64_t address = 0; address < size; ++address) {
        escaped += ImageLayout::Sent(address, size) && image.bytes[address] == 0xFF ? 1 : 0;
    }
    EXPECT_EQ(escaped, 2083);
}

TEST_F(NetworkFlash, WholeDownloadThroughEachTransportNamedByItsAddress) {
    struct Row {
        const char* name;
        Accepter kind;
        const char* scheme;
    };
    const Row rows[] = {{"raw", Accepter::Raw, "tcp://"},
                        {"RFC 2217", Accepter::Rfc2217, "rfc2217://"}};
    int com = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto sim = StartSim(com);
        Ser2netServer server(DeviceOf(com), row.kind);
        ASSERT_EQ(server.Address().rfind(row.scheme, 0), 0u) << server.Address();
        ExpectWholeDownload(QString::fromStdString(server.Address()), server.Address(), *sim);
        ++com;
    }
}

TEST_F(NetworkFlash, AComNameThatStandsForAnAddressIsThePortAndTheAddressItsDevice) {
    auto sim = StartSim(1);
    Ser2netServer server(DeviceOf(1), Accepter::Rfc2217);
    MapComName(5, server.Address());
    ExpectWholeDownload("COM5", server.Address(), *sim);
}

TEST_F(NetworkFlash, AServerKilledMidDownloadLosesOnlyItsOwnPort) {
    // Slow block writes keep the download under way until the server is killed.
    auto served = StartSim(1, {"--write-ms", "3"});
    auto plain = StartSim(2);
    Ser2netServer server(DeviceOf(1), Accepter::Rfc2217);
    const QString address = QString::fromStdString(server.Address());

    LiveFlash flash({address, "COM2"});
    ASSERT_TRUE(flash.WaitForEvent(
        [&](const QJsonObject& e) {
            // Past a few blocks: the line is carrying the download.
            return e.value("port").toString() == address &&
                   e.value("event").toString() == "progress" &&
                   e.value("bytes").toInteger() > SomeBlocks;
        },
        "the network port's download under way"))
        << "the download through the server never got under way";
    server.Kill();
    const RunResult run = flash.Finish();

    EXPECT_EQ(run.exit, 1) << run.err.toStdString();
    const std::string lost =
        server.Address() +
        " was lost: the serial server closed the connection or the network failed. Check the "
        "server and the network, and open the port again.";
    const QJsonObject result = ResultOf(run, address);
    EXPECT_FALSE(result.value("ok").toBool(true)) << Text(result);
    EXPECT_EQ(result.value("outcome").toString(), "line-lost") << Text(result);
    const std::string reason = result.value("reason").toString().toStdString();
    EXPECT_NE(reason.find(lost), std::string::npos) << reason;
    const QJsonObject other = ResultOf(run, "COM2");
    EXPECT_TRUE(other.value("ok").toBool()) << Text(other);
    EXPECT_EQ(other.value("outcome").toString(), "completed") << Text(other);

    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 2u);
    const QJsonObject record = RecordOf(records, address);
    EXPECT_EQ(record.value("outcome").toString(), "line-lost") << Text(record);
    EXPECT_EQ(record.value("reason").toString().toStdString(), reason) << Text(record);
    EXPECT_EQ(record.value("device").toString(), address) << Text(record);
    EXPECT_GT(record.value("bytes_sent").toInteger(), SomeBlocks) << Text(record);
    EXPECT_EQ(RecordOf(records, "COM2").value("outcome").toString(), "completed");
    plain->Stop();
    EXPECT_TRUE(HoldsWholeImage(plain->Flash()));
}

TEST_F(NetworkFlash, EachWayAConnectionFailsIsItsOwnLineAndNothingIsSent) {
    // A plain telnet server on a controller of its own: it declines the COM port option.
    auto declining = StartSim(1);
    Ser2netServer telnet(DeviceOf(1), Accepter::Telnet);
    // A server whose one line another client holds: the test's own connection, taken once the
    // server has greeted it.
    auto busy = StartSim(2);
    Ser2netServer taken(DeviceOf(2), Accepter::Rfc2217);
    QTcpSocket holder;
    holder.connectToHost("127.0.0.1", taken.Port());
    ASSERT_TRUE(PumpUntil([&] { return holder.bytesAvailable() > 0; }))
        << "ser2net never greeted the first client";
    const LoopbackListener refusing(LoopbackListener::Mode::Closed);
    const LoopbackListener silent(LoopbackListener::Mode::Full);

    struct Row {
        const char* name;
        std::string address;
        std::string line;
    };
    const std::string refusingAddress = refusing.Address("tcp");
    const std::string silentAddress = silent.Address("rfc2217");
    const std::string unknown = "tcp://no-such-host.invalid:4001";
    const Row rows[] = {
        {"refused", refusingAddress,
         refusingAddress + ": the connection was refused. Check that the serial server runs and "
                           "serves this port number."},
        {"unknown host", unknown,
         unknown + ": the host no-such-host.invalid is not known. Check the name, or give the "
                   "server's IP address."},
        {"no answer", silentAddress,
         silentAddress + ": no answer to connect within 5 seconds. Check that the serial server "
                         "is on and reachable, and the address."},
        {"telnet without RFC 2217", telnet.Address(),
         telnet.Address() +
             ": the serial server refuses the settings \"19200,N,8,1\": the server declined the "
             "COM port option, so the line cannot be set from here. Serve the port with RFC 2217 "
             "(ser2net: accepter telnet(rfc2217),tcp,...), or set the line at the server and use "
             "tcp://."},
        {"busy", taken.Address(),
         taken.Address() +
             ": the serial server closed the connection at once, saying \"Port already in use\". "
             "Another client may be using the port: end that client's session and try again."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t recordsBefore = Records().size();
        const QString port = QString::fromStdString(row.address);
        const RunResult run = RunFlash({"--json", port});
        EXPECT_EQ(run.exit, 2) << run.err.toStdString();
        const QJsonObject result = ResultOf(run, port);
        EXPECT_FALSE(result.value("ok").toBool(true)) << Text(result);
        EXPECT_EQ(result.value("outcome").toString(), "set-up") << Text(result);
        EXPECT_EQ(result.value("reason").toString().toStdString(), row.line);

        const std::vector<QJsonObject> records = Records();
        EXPECT_EQ(records.size(), recordsBefore + 1);
        if (records.size() != recordsBefore + 1) {
            continue;
        }
        const QJsonObject& record = records.back();
        EXPECT_EQ(record.value("port").toString(), port) << Text(record);
        EXPECT_EQ(record.value("outcome").toString(), "set-up") << Text(record);
        EXPECT_EQ(record.value("reason").toString().toStdString(), row.line) << Text(record);
        EXPECT_EQ(record.value("bytes_sent").toInteger(-1), 0) << Text(record);
    }
    // Neither controller was sent a frame.
    EXPECT_TRUE(declining->Stop().contains("frames: 0 received"));
    EXPECT_TRUE(busy->Stop().contains("frames: 0 received"));
}

// A port that ends before anything is sent to it, as a plain run shows it: one line on
// standard error naming the port and its address once, and on standard output only the run
// itself (what is sent, the summary).
enum class Refusal { Refused, RefusedThroughComName, InUse };

struct RefusalRow {
    const char* name;
    Refusal refusal;
};

std::ostream& operator<<(std::ostream& out, const RefusalRow& row) {
    return out << row.name;
}

class NetworkRefusalLine : public NetworkFlash, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(NetworkRefusalLine, IsOneLineOnStandardErrorWithTheAddressOnce) {
    const LoopbackListener refusing(LoopbackListener::Mode::Closed);
    std::unique_ptr<Sim> sim;
    std::unique_ptr<Ser2netServer> server;
    QTcpSocket holder;
    std::string port = refusing.Address("tcp");
    std::string address = port;
    std::string reason = ": the connection was refused. Check that the serial server runs and "
                         "serves this port number.";
    switch (GetParam().refusal) {
    case Refusal::Refused:
        break;
    case Refusal::RefusedThroughComName:
        MapComName(4, address);
        port = "COM4";
        reason = " (" + address + ")" + reason;
        break;
    case Refusal::InUse:
        // The server's one line is held by the test's own client, greeted first.
        sim = StartSim(2);
        server = std::make_unique<Ser2netServer>(DeviceOf(2), Accepter::Rfc2217);
        holder.connectToHost("127.0.0.1", server->Port());
        ASSERT_TRUE(PumpUntil([&] { return holder.bytesAvailable() > 0; }))
            << "ser2net never greeted the first client";
        port = address = server->Address();
        reason = ": the serial server closed the connection at once, saying \"Port already in "
                 "use\". Another client may be using the port: end that client's session and "
                 "try again.";
        break;
    }
    const RunResult run = RunFlash({QString::fromStdString(port)});
    const std::string out = run.out.toStdString();
    const std::string err = run.err.toStdString();
    EXPECT_EQ(run.exit, 2) << err;
    EXPECT_EQ(err, port + reason + "\n");
    EXPECT_EQ(err.find(address), err.rfind(address)) << err;
    const std::string cause =
        GetParam().refusal == Refusal::InUse ? "closed the connection" : "connection was refused";
    EXPECT_EQ(out.find(cause), std::string::npos) << out;
    EXPECT_NE(out.find("ulvo-flash: 0 of 1 port completed"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    PlainRun, NetworkRefusalLine,
    ::testing::Values(RefusalRow{"Refused", Refusal::Refused},
                      RefusalRow{"RefusedThroughComName", Refusal::RefusedThroughComName},
                      RefusalRow{"InUse", Refusal::InUse}),
    [](const ::testing::TestParamInfo<RefusalRow>& info) { return info.param.name; });

} // namespace
