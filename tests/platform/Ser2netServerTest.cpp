#include "tests/support/Ser2netServer.h"
#include "sim/VirtualController.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/WireFrame.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <termios.h>

using Bytes = std::vector<std::uint8_t>;
using Accepter = Ser2netServer::Accepter;

namespace {

// Telnet (RFC 854) and its COM-PORT-OPTION (RFC 2217), written out here rather than taken from
// the program's codec, so the fixture is checked against the wire itself.
constexpr std::uint8_t Iac = 0xFF;
constexpr std::uint8_t Sb = 0xFA;
constexpr std::uint8_t Se = 0xF0;
constexpr std::uint8_t Will = 0xFB;
constexpr std::uint8_t Do = 0xFD;
constexpr std::uint8_t Dont = 0xFE;
constexpr std::uint8_t ComPortOption = 44;
constexpr std::uint8_t SetBaudRate = 1;
constexpr std::uint8_t SetDataSize = 2;
constexpr std::uint8_t SetParity = 3;
constexpr std::uint8_t SetStopSize = 4;
constexpr std::uint8_t SetControl = 5;
constexpr std::uint8_t ServerReply = 100; // a server answers command c as c + 100
constexpr std::uint8_t ParityNone = 1;
constexpr std::uint8_t NoFlowControl = 1;
constexpr std::uint8_t HardwareFlowControl = 3;

// A command of the COM-PORT-OPTION, or the server's answer to it; no value here holds 0xFF.
Bytes ComPort(std::uint8_t command, const Bytes& value) {
    return Joined({{Iac, Sb, ComPortOption, command}, value, {Iac, Se}});
}
Bytes Baud(std::uint32_t rate) {
    return {static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
            static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)};
}

// The line data in a telnet stream: commands and subnegotiations left out, IAC IAC made one.
Bytes LineData(const Bytes& stream) {
    Bytes data;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] != Iac) {
            data.push_back(stream[i]);
        } else if (i + 1 < stream.size() && stream[i + 1] == Iac) {
            data.push_back(Iac);
            ++i;
        } else if (i + 1 < stream.size() && stream[i + 1] == Sb) {
            while (i + 1 < stream.size() && !(stream[i] == Iac && stream[i + 1] == Se)) {
                ++i;
            }
            ++i;
        } else if (i + 1 < stream.size() && stream[i + 1] >= Will) {
            i += 2; // WILL, WONT, DO, DONT and their option
        } else {
            ++i;
        }
    }
    return data;
}

// A prepare-to-download frame, and the controller's acknowledgement and answer to it.
const Bytes Prepare = WireFrame(0xA0, {1});
const Bytes PrepareAnswered = Joined({WireFrame(0x60, {}), WireFrame(0xA0, {6, 0})});

sim::ControllerOptions Unpaced() {
    sim::ControllerOptions options;
    options.baud = 0;
    return options;
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// A client of the server as a network port opens one: a plain TCP socket with Nagle off.
class Client {
public:
    explicit Client(std::uint16_t port) {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
            const QByteArray in = socket_.readAll();
            received_.insert(received_.end(), in.begin(), in.end());
        });
        socket_.connectToHost(QHostAddress::LocalHost, port);
        if (!PumpUntil([this] {
                return socket_.state() != QAbstractSocket::ConnectingState &&
                       socket_.state() != QAbstractSocket::HostLookupState;
            }) ||
            socket_.state() != QAbstractSocket::ConnectedState) {
            throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " +
                                     socket_.errorString().toStdString());
        }
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }

    // Returns once the bytes are on their way: a test may then block on the device's end.
    void Send(const Bytes& bytes) {
        socket_.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qint64>(bytes.size()));
        PumpUntil([this] { return socket_.bytesToWrite() == 0; });
    }
    // Until `wanted` has come among everything received; false when it never came.
    bool WaitFor(const Bytes& wanted) {
        return PumpUntil([&] { return Contains(received_, wanted); });
    }
    // Until the line data received holds `count` bytes; what it holds then.
    Bytes LineDataOf(std::size_t count) {
        PumpUntil([&] { return LineData(received_).size() >= count; });
        return LineData(received_);
    }
    // Until the server has closed the connection; false when it stayed open.
    bool WaitClosed() {
        return PumpUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; });
    }
    const Bytes& Received() const { return received_; }

private:
    QTcpSocket socket_;
    Bytes received_;
};

// Whether a connect to the loopback port is refused: nobody listens there.
bool Refused(std::uint16_t port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    PumpUntil([&] {
        return socket.state() == QAbstractSocket::UnconnectedState ||
               socket.state() == QAbstractSocket::ConnectedState;
    });
    return socket.error() == QAbstractSocket::ConnectionRefusedError;
}

std::string LoopbackAddress(const char* scheme, std::uint16_t port) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

} // namespace

TEST(Ser2netServer, RawAccepterCarriesAFrameToTheControllerAndItsAnswerBack) {
    sim::VirtualController controller(Unpaced());
    Ser2netServer server(controller.DevicePath(), Accepter::Raw);
    EXPECT_EQ(server.Address(), LoopbackAddress("tcp", server.Port()));

    Client client(server.Port());
    client.Send(Prepare);
    // Nothing but the controller's bytes: a raw accepter adds none of its own.
    ASSERT_TRUE(PumpUntil([&] { return client.Received().size() >= PrepareAnswered.size(); }));
    EXPECT_EQ(client.Received(), PrepareAnswered);
}

TEST(Ser2netServer, Rfc2217AccepterCarriesAFrameOnceTheLineIsSet) {
    sim::VirtualController controller(Unpaced());
    Ser2netServer server(controller.DevicePath(), Accepter::Rfc2217);
    EXPECT_EQ(server.Address(), LoopbackAddress("rfc2217", server.Port()));

    Client client(server.Port());
    ASSERT_TRUE(client.WaitFor({Iac, Do, ComPortOption})) << "ser2net did not offer RFC 2217";
    client.Send(Joined({{Iac, Will, ComPortOption},
                        ComPort(SetBaudRate, Baud(19200)),
                        ComPort(SetDataSize, {8}),
                        ComPort(SetParity, {ParityNone}),
                        ComPort(SetStopSize, {1}),
                        ComPort(SetControl, {NoFlowControl})}));
    // ser2net answers each with the value the line now has.
    EXPECT_TRUE(client.WaitFor(ComPort(ServerReply + SetBaudRate, Baud(19200))));
    EXPECT_TRUE(client.WaitFor(ComPort(ServerReply + SetDataSize, {8})));
    EXPECT_TRUE(client.WaitFor(ComPort(ServerReply + SetParity, {ParityNone})));
    EXPECT_TRUE(client.WaitFor(ComPort(ServerReply + SetStopSize, {1})));
    EXPECT_TRUE(client.WaitFor(ComPort(ServerReply + SetControl, {NoFlowControl})));

    client.Send(Prepare);
    EXPECT_EQ(client.LineDataOf(PrepareAnswered.size()), PrepareAnswered);
}

TEST(Ser2netServer, PlainTelnetAccepterDeclinesTheComPortOption) {
    sim::VirtualController controller(Unpaced());
    Ser2netServer server(controller.DevicePath(), Accepter::Telnet);
    // Named as a client that wants to set the line names it.
    EXPECT_EQ(server.Address(), LoopbackAddress("rfc2217", server.Port()));

    Client client(server.Port());
    client.Send({Iac, Will, ComPortOption});
    EXPECT_TRUE(client.WaitFor({Iac, Dont, ComPortOption}));
    EXPECT_FALSE(Contains(client.Received(), {Iac, Do, ComPortOption}));
    // The line is still carried, as the server set it.
    client.Send(Prepare);
    EXPECT_EQ(client.LineDataOf(PrepareAnswered.size()), PrepareAnswered);
}

TEST(Ser2netServer, Rfc2217ClientSetsTheDevicesLine) {
    // A pseudo-terminal keeps 8 data bits without parity whatever it is told, so the rate, the
    // stop bits and the flow control are what a client's settings show at the device.
    struct Row {
        std::uint32_t baud;
        std::uint8_t stopBits;
        std::uint8_t control;
        speed_t speed;
        bool twoStopBits;
        bool hardwareFlow;
    };
    const Row rows[] = {
        {9600, 2, HardwareFlowControl, B9600, true, true},
        {19200, 1, NoFlowControl, B19200, false, false},
    };
    PtyPair device;
    Ser2netServer server(device.DevicePath(), Accepter::Rfc2217);
    Client client(server.Port());
    client.Send({Iac, Will, ComPortOption});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.baud);
        client.Send(
            Joined({ComPort(SetBaudRate, Baud(row.baud)), ComPort(SetStopSize, {row.stopBits}),
                    ComPort(SetControl, {row.control})}));
        ASSERT_TRUE(client.WaitFor(ComPort(ServerReply + SetBaudRate, Baud(row.baud))));
        ASSERT_TRUE(client.WaitFor(ComPort(ServerReply + SetStopSize, {row.stopBits})));
        ASSERT_TRUE(client.WaitFor(ComPort(ServerReply + SetControl, {row.control})));
        const termios line = device.DeviceSettings();
        EXPECT_EQ(cfgetospeed(&line), row.speed);
        EXPECT_EQ((line.c_cflag & CSTOPB) != 0, row.twoStopBits);
        EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, row.hardwareFlow);
    }
}

TEST(Ser2netServer, Rfc2217DataByteIacIsDoubledOnTheWireAndSingleAtTheDevice) {
    PtyPair device;
    Ser2netServer server(device.DevicePath(), Accepter::Rfc2217);
    Client client(server.Port());

    client.Send({0x01, Iac, Iac, 0x02, Iac, Iac, Iac, Iac, 0x03});
    const Bytes atDevice{0x01, Iac, 0x02, Iac, Iac, 0x03};
    EXPECT_EQ(device.Read(HangCeilingMs, atDevice.size()), atDevice);

    // The device is open now (it has just read), so its answer cannot be lost before the open.
    device.Write({0x04, Iac, 0x05});
    EXPECT_TRUE(client.WaitFor({0x04, Iac, Iac, 0x05}));
}

TEST(Ser2netServer, TwoServersRunAtOnceEachOnItsOwnPortAndDevice) {
    PtyPair first;
    PtyPair second;
    Ser2netServer raw(first.DevicePath(), Accepter::Raw);
    Ser2netServer telnet(second.DevicePath(), Accepter::Rfc2217);
    EXPECT_NE(raw.Port(), telnet.Port());

    Client toFirst(raw.Port());
    Client toSecond(telnet.Port());
    toFirst.Send({0x11});
    toSecond.Send({0x22});
    EXPECT_EQ(first.Read(HangCeilingMs, 1), Bytes{0x11});
    EXPECT_EQ(second.Read(HangCeilingMs, 1), Bytes{0x22});
}

TEST(Ser2netServer, OneServerServesSeveralDevicesEachOnItsOwnPort) {
    PtyPair first;
    PtyPair second;
    PtyPair third;
    Ser2netServer server(
        std::vector<std::string>{first.DevicePath(), second.DevicePath(), third.DevicePath()},
        Accepter::Raw, {});
    ASSERT_EQ(server.Connections(), 3u);
    EXPECT_NE(server.Port(0), server.Port(1));
    EXPECT_NE(server.Port(1), server.Port(2));
    EXPECT_NE(server.Port(0), server.Port(2));
    EXPECT_EQ(server.Address(2), LoopbackAddress("tcp", server.Port(2)));

    // Sent in the reverse order of the connections, so a device reached by the wrong
    // connection would read another one's byte.
    Client toThird(server.Port(2));
    Client toSecond(server.Port(1));
    Client toFirst(server.Port(0));
    toThird.Send({0x33});
    toSecond.Send({0x22});
    toFirst.Send({0x11});
    EXPECT_EQ(first.Read(HangCeilingMs, 1), Bytes{0x11});
    EXPECT_EQ(second.Read(HangCeilingMs, 1), Bytes{0x22});
    EXPECT_EQ(third.Read(HangCeilingMs, 1), Bytes{0x33});
}

TEST(Ser2netServer, SecondClientIsTurnedAwayWhileTheFirstKeepsTheLine) {
    PtyPair device;
    Ser2netServer server(device.DevicePath(), Accepter::Raw);
    Client first(server.Port());
    first.Send({0x31});
    ASSERT_EQ(device.Read(HangCeilingMs, 1), Bytes{0x31});

    Client second(server.Port());
    EXPECT_TRUE(second.WaitClosed());
    const std::string said(second.Received().begin(), second.Received().end());
    EXPECT_EQ(said, "Port already in use\r\n");

    first.Send({0x32});
    EXPECT_EQ(device.Read(HangCeilingMs, 1), Bytes{0x32});
}

TEST(Ser2netServer, KickOldUserHandsTheLineToTheSecondClient) {
    PtyPair device;
    Ser2netServer server(device.DevicePath(), Accepter::Raw, {"kickolduser: true"});
    Client first(server.Port());
    first.Send({0x41});
    ASSERT_EQ(device.Read(HangCeilingMs, 1), Bytes{0x41});

    Client second(server.Port());
    EXPECT_TRUE(first.WaitClosed());
    second.Send({0x42});
    EXPECT_EQ(device.Read(HangCeilingMs, 1), Bytes{0x42});
    EXPECT_TRUE(second.Received().empty());
}

TEST(Ser2netServer, KillDropsTheClientAndStopLeavesThePortClosed) {
    PtyPair device;
    {
        Ser2netServer server(device.DevicePath(), Accepter::Raw);
        Client client(server.Port());
        client.Send({0x51});
        ASSERT_EQ(device.Read(HangCeilingMs, 1), Bytes{0x51});
        server.Kill();
        EXPECT_TRUE(client.WaitClosed());
        EXPECT_TRUE(Refused(server.Port()));
    }
    Ser2netServer stopped(device.DevicePath(), Accepter::Rfc2217);
    stopped.Stop();
    EXPECT_TRUE(Refused(stopped.Port()));
    std::uint16_t destroyedPort = 0;
    {
        Ser2netServer destroyed(device.DevicePath(), Accepter::Raw);
        destroyedPort = destroyed.Port();
    }
    EXPECT_TRUE(Refused(destroyedPort));
}

TEST(Ser2netServer, AnOptionSer2netRefusesFailsTheStartWithSer2netsOwnWords) {
    PtyPair device;
    try {
        Ser2netServer server(device.DevicePath(), Accepter::Raw, {"no-such-option: 1"});
        FAIL() << "ser2net started with an option it does not know";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("refused its configuration"), std::string::npos) << message;
        EXPECT_NE(message.find("Unknown config item: no-such-option"), std::string::npos)
            << message;
    }
}
