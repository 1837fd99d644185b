// A network port against serial servers played by a scripted peer on the loopback interface: the
// raw stream and the telnet one, what opening does when the server refuses, stays silent or goes,
// what the connection's errors say, a server lost after opening, one that floods the line, and
// the listing of a COM name that stands for a network port.
#include "platform/serial/NetworkPort.h"
#include "tests/platform/DownloadLine.h"

#include "platform/error/RunTimeError.h"
#include "platform/serial/ComPortMap.h"
#include "platform/serial/PortListing.h"
#include "platform/serial/SerialErrors.h"
#include "tests/platform/ScriptedServer.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDataHome.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using platform::LineSettings;
using platform::NetworkPort;
using platform::RunTimeError;
namespace serial_errors = platform::serial_errors;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Step = ScriptedServer::Step;

constexpr const char* Source = "COM7";
constexpr const char* Link = "/ports/COM7";

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// What an RFC 2217 client sends on opening with DownloadLine(), written out as the option spells it.
const Bytes Opening = {
    255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3, 255, 251, 44, // offers
    255, 250, 44, 1, 0x00, 0x00, 0x4B, 0x00, 255, 240,                // 19200 bits per second
    255, 250, 44, 2, 8, 255, 240,                                     // 8 data bits
    255, 250, 44, 3, 1, 255, 240,                                     // no parity
    255, 250, 44, 4, 1, 255, 240,                                     // 1 stop bit
    255, 250, 44, 5, 1, 255, 240,                                     // no flow control
};
// The last of the opening's requests: when it has come, the client waits for the answers.
const Bytes ControlRequest = {255, 250, 44, 5, 1, 255, 240};
// A server agreeing to every offer, each of which is already agreed.
const Bytes Agreement = {255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 253, 44};

Bytes SpeedReply(std::uint32_t speed) {
    return {255, 250, 44, 101, static_cast<std::uint8_t>(speed >> 24),
            static_cast<std::uint8_t>(speed >> 16), static_cast<std::uint8_t>(speed >> 8),
            static_cast<std::uint8_t>(speed), 255, 240};
}
const Bytes OtherReplies = {255, 250, 44, 102, 8, 255, 240, 255, 250, 44, 103, 1, 255, 240,
                            255, 250, 44, 104, 1, 255, 240, 255, 250, 44, 105, 1, 255, 240};

// The port, counting what it signals.
struct WatchedPort {
    explicit WatchedPort(const std::string& address) : port(address) {
        QObject::connect(&port, &platform::Port::Arrived, [this] { ++arrived; });
        QObject::connect(&port, &platform::Port::Lost, [this](const QString& line) {
            lost.push_back(line.toStdString());
        });
    }

    // Reads until `count` bytes have come, running the event loop meanwhile.
    Bytes ReadExactly(std::size_t count) {
        Bytes got;
        PumpUntil([&] {
            const Bytes more = port.Read(count - got.size());
            got.insert(got.end(), more.begin(), more.end());
            return got.size() == count;
        });
        return got;
    }

    NetworkPort port;
    int arrived = 0;
    std::vector<std::string> lost;
};

// The error Open threw, or none.
std::optional<RunTimeError> OpenError(NetworkPort& port) {
    try {
        port.Open(Source, Link, DownloadLine());
    } catch (const RunTimeError& error) {
        return error;
    }
    return std::nullopt;
}

// The descriptor of this process's socket connected to 127.0.0.1:`serverPort`: the port's own,
// as the kernel sees it. -1 when there is none.
int ClientSocketTo(std::uint16_t serverPort) {
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == serverPort) {
            return fd;
        }
    }
    return -1;
}

// A loopback socket bound to a port the kernel picked; `backlog` set listens on it.
struct LoopbackSocket {
    explicit LoopbackSocket(std::optional<int> backlog) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        if (backlog) {
            ::listen(fd, *backlog);
        }
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackSocket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    std::string Address() const { return "tcp://127.0.0.1:" + std::to_string(port); }

    int fd = -1;
    std::uint16_t port = 0;
};

// A socket of our own connecting to `port`; blocking or not.
int ConnectTo(std::uint16_t port, bool blocking) {
    const int fd =
        ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

TEST(NetworkPortTest, RawPortPassesEveryByteUnchangedAndSendsWithoutDelay) {
    const Bytes ours = {0xFF, 0xFF, 0x01, 0xFD, 0x0D, 0x00, 0xFF};
    const Bytes theirs = {0xFF, 0xFD, 0x01, 0x0D, 0x00, 0xFF, 0xFA, 0x2C};
    ScriptedServer server({ScriptedServer::ReadUntil(ours), ScriptedServer::Write(theirs),
                           ScriptedServer::ReadToEnd()});
    WatchedPort watched(server.Address("tcp"));
    NetworkPort& port = watched.port;
    port.Open(Source, Link, DownloadLine());
    ASSERT_TRUE(port.IsOpen());

    // Nagle's delay is off at the port's own socket, not merely asked for.
    const int fd = ClientSocketTo(server.Port());
    ASSERT_GE(fd, 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);

    port.Write(ours);
    EXPECT_EQ(watched.ReadExactly(theirs.size()), theirs);
    EXPECT_GE(watched.arrived, 1);
    port.Close(true);
    EXPECT_FALSE(port.Holding());
    EXPECT_EQ(server.Finish(), ours) << server.Failure();
    EXPECT_EQ(server.Failure(), "");
    EXPECT_TRUE(watched.lost.empty());
}

TEST(NetworkPortTest, TelnetPortSetsTheLineThenDoublesIacAndKeepsDataSentMeanwhile) {
    // Data among the answers, a doubled 255 in it: the port has it once open.
    const Bytes early = {'A', 255, 255, 0x0D};
    const Bytes late = {0x00, 'B'};
    ScriptedServer server({ScriptedServer::ReadUntil(ControlRequest),
                           ScriptedServer::Write(Concat({Agreement, early, SpeedReply(19200),
                                                         OtherReplies, late})),
                           ScriptedServer::ReadToEnd()});
    WatchedPort watched(server.Address("rfc2217"));
    NetworkPort& port = watched.port;
    port.Open(Source, Link, DownloadLine());
    ASSERT_TRUE(port.IsOpen());

    EXPECT_EQ(watched.ReadExactly(5), (Bytes{'A', 255, 0x0D, 0x00, 'B'}));
    port.Write({0xFF, 0x0D, 0x00, 0x01});
    port.Close(true);
    // Nothing answered the agreement: each offer was agreed already.
    EXPECT_EQ(server.Finish(), Concat({Opening, {0xFF, 0xFF, 0x0D, 0x00, 0x01}}))
        << server.Failure();
    EXPECT_EQ(server.Failure(), "");
}

TEST(NetworkPortTest, TelnetCommandsInTheDataAreTakenOutAndAnswered) {
    // IAC IAC, then a NOP and a request for ECHO, then 02.
    const Bytes stream = {0xFF, 0xFF, 0xFF, 0xF1, 0xFF, 0xFD, 0x01, 0x02};
    ScriptedServer server({ScriptedServer::ReadUntil(ControlRequest),
                           ScriptedServer::Write(Concat({Agreement, SpeedReply(19200), OtherReplies})),
                           ScriptedServer::ReadUntil({0x55}), ScriptedServer::Write(stream),
                           ScriptedServer::ReadToEnd()});
    WatchedPort watched(server.Address("rfc2217"));
    NetworkPort& port = watched.port;
    port.Open(Source, Link, DownloadLine());
    port.Write({0x55});

    EXPECT_EQ(watched.ReadExactly(2), (Bytes{0xFF, 0x02}));
    EXPECT_GE(watched.arrived, 1);
    port.Close(true);
    EXPECT_EQ(server.Finish(), Concat({Opening, {0x55, 0xFF, 0xFC, 0x01}})) << server.Failure();
}

// A telnet server whose answer to the opening fails it, with the number and the line.
struct FailingServer {
    const char* name;
    std::vector<Step> script;
    std::int32_t number;
    std::string (*line)(const std::string& named);
};

void PrintTo(const FailingServer& f, std::ostream* out) {
    *out << f.name;
}

const std::vector<FailingServer>& FailingServers() {
    static const std::vector<FailingServer> servers = {
        {"SpeedAnsweredWith9600",
         {ScriptedServer::ReadUntil(ControlRequest),
          ScriptedServer::Write(Concat({Agreement, SpeedReply(9600), OtherReplies})),
          ScriptedServer::ReadToEnd()},
         serial_errors::SettingsRejected,
         [](const std::string& named) {
             return named +
                    ": the serial server refuses the settings \"19200,N,8,1\": the server set the "
                    "speed to 9600 instead of 19200. Serve the port with RFC 2217 (ser2net: "
                    "accepter telnet(rfc2217),tcp,...), or set the line at the server and use "
                    "tcp://.";
         }},
        {"ComPortDeclined",
         {ScriptedServer::ReadUntil(ControlRequest),
          ScriptedServer::Write({255, 253, 0, 255, 251, 0, 255, 254, 44}),
          ScriptedServer::ReadToEnd()},
         serial_errors::SettingsRejected,
         [](const std::string& named) {
             return named +
                    ": the serial server refuses the settings \"19200,N,8,1\": the server "
                    "declined the COM port option, so the line cannot be set from here. Serve "
                    "the port with RFC 2217 (ser2net: accepter telnet(rfc2217),tcp,...), or set "
                    "the line at the server and use tcp://.";
         }},
        // A raw server behind an rfc2217:// address: it never answers. This waits the whole
        // SettingsTimeout: that wait is what is tested.
        {"SettingsNeverAnswered",
         {ScriptedServer::ReadUntil(ControlRequest), ScriptedServer::ReadToEnd()},
         serial_errors::NoAnswer,
         [](const std::string& named) {
             return named +
                    ": the serial server did not answer the line settings within 5 seconds. If "
                    "the port is a raw one, write tcp:// instead of rfc2217://.";
         }},
        {"ClosedAtOnce",
         {ScriptedServer::Close()},
         serial_errors::ServerClosed,
         [](const std::string& named) {
             return named +
                    ": the serial server closed the connection at once. Another client may be "
                    "using the port: end that client's session and try again.";
         }},
        // A busy ser2net writes its reason before it closes; only printable characters of it
        // reach the line.
        {"ClosedBusySayingSo",
         {ScriptedServer::Write({0xFF, 0xFB, 0x03, 'P', 'o', 'r', 't', ' ', 'a', 'l', 'r', 'e', 'a',
                                 'd', 'y', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n', 0x07}),
          ScriptedServer::Close()},
         serial_errors::ServerClosed,
         [](const std::string& named) {
             return named +
                    ": the serial server closed the connection at once, saying \"Port already in "
                    "use\". Another client may be using the port: end that client's session and "
                    "try again.";
         }},
    };
    return servers;
}

class NetworkPortFailingServer : public ::testing::TestWithParam<FailingServer> {};

TEST_P(NetworkPortFailingServer, OpenFailsWithItsNumberAndLine) {
    const FailingServer& f = GetParam();
    ScriptedServer server(f.script);
    const std::string address = server.Address("rfc2217");
    WatchedPort watched(address);
    const std::optional<RunTimeError> error = OpenError(watched.port);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Number(), f.number);
    EXPECT_EQ(error->Source(), Source);
    EXPECT_EQ(error->Description(), f.line(std::string(Source) + " (" + address + ")"));
    EXPECT_FALSE(watched.port.IsOpen());
    EXPECT_FALSE(watched.port.Holding());
    // The port let the connection go: the server's script saw its end.
    server.Finish();
    EXPECT_EQ(server.Failure(), "");
    EXPECT_TRUE(PumpRoundTrip());
    EXPECT_TRUE(watched.lost.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, NetworkPortFailingServer, ::testing::ValuesIn(FailingServers()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkPortTest, NothingListeningIsARefusedConnection) {
    std::string address;
    {
        const LoopbackSocket closed(std::nullopt);
        address = closed.Address();
    }
    NetworkPort port(address);
    const std::optional<RunTimeError> error = OpenError(port);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Number(), serial_errors::ConnectionRefused);
    EXPECT_EQ(error->Description(),
              "COM7 (" + address +
                  "): the connection was refused. Check that the serial server runs and serves "
                  "this port number.");
    EXPECT_FALSE(port.Holding());
}

TEST(NetworkPortTest, AHostThatDoesNotResolveIsUnknown) {
    NetworkPort port("tcp://no-such-host.invalid:4001");
    const std::optional<RunTimeError> error = OpenError(port);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Number(), serial_errors::HostUnknown);
    EXPECT_EQ(error->Description(),
              "COM7 (tcp://no-such-host.invalid:4001): the host no-such-host.invalid is not "
              "known. Check the name, or give the server's IP address.");
}

// A listener whose queue is full: the kernel drops the port's connection request, as a server
// behind a dead route would. This waits the whole ConnectTimeout: that wait is what is tested.
TEST(NetworkPortTest, AConnectionNeverAcceptedIsNoAnswer) {
    const LoopbackSocket full(0);
    // Backlog 0 still queues one connection; the second of ours finds the queue full.
    const int first = ConnectTo(full.port, true);
    const int second = ConnectTo(full.port, false);
    NetworkPort port(full.Address());
    const std::optional<RunTimeError> error = OpenError(port);
    ::close(first);
    ::close(second);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Number(), serial_errors::NoAnswer);
    EXPECT_EQ(error->Description(),
              "COM7 (" + full.Address() +
                  "): no answer to connect within 5 seconds. Check that the serial server is on "
                  "and reachable, and the address.");
    EXPECT_FALSE(port.Holding());
}

TEST(NetworkPortTest, AServerGoneAfterOpeningLosesThePortOnceAndLeavesItsBytes) {
    const Bytes last = {0x10, 0xFF, 0x20};
    ScriptedServer server({ScriptedServer::Write(last), ScriptedServer::Close()});
    const std::string address = server.Address("tcp");
    WatchedPort watched(address);
    NetworkPort& port = watched.port;
    port.Open(Source, Link, DownloadLine());
    ASSERT_TRUE(PumpUntil([&] { return !watched.lost.empty(); }));
    ASSERT_TRUE(PumpRoundTrip());

    ASSERT_EQ(watched.lost.size(), 1u);
    EXPECT_EQ(watched.lost[0],
              "COM7 (" + address +
                  ") was lost: the serial server closed the connection or the network failed. "
                  "Check the server and the network, and open the port again.");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.Holding());
    EXPECT_EQ(port.Read(100), last);
    port.Close(true);
    EXPECT_FALSE(port.Holding());
    EXPECT_TRUE(PumpRoundTrip());
    EXPECT_EQ(watched.lost.size(), 1u);
    server.Finish();
    EXPECT_EQ(server.Failure(), "");
}

// A peer that sends far more than the link reads, and never reads what the port sends: the port
// keeps at most its own buffer and the socket's, and gives every byte back in order as the link
// reads.
TEST(NetworkPortTest, AFloodingServerDoesNotGrowThePort) {
    constexpr std::size_t Flood = 2 << 20;
    Bytes flood(Flood);
    for (std::size_t i = 0; i < Flood; ++i) {
        flood[i] = static_cast<std::uint8_t>(i % 251);
    }
    ScriptedServer server({ScriptedServer::Write(flood), ScriptedServer::ReadToEnd()});
    WatchedPort watched(server.Address("tcp"));
    NetworkPort& port = watched.port;
    port.Open(Source, Link, DownloadLine());
    constexpr std::size_t Bound = NetworkPort::MaxBuffered + NetworkPort::SocketBuffered;
    std::size_t most = 0;
    QObject::connect(&port, &platform::Port::Arrived,
                     [&] { most = std::max(most, port.BytesWaiting()); });

    // The link is busy elsewhere: nothing is read until the port holds all it may.
    ASSERT_TRUE(PumpUntil([&] { return port.BytesWaiting() >= NetworkPort::MaxBuffered; }));
    ASSERT_TRUE(PumpRoundTrip());
    EXPECT_LE(port.BytesWaiting(), Bound);

    Bytes got;
    got.reserve(Flood);
    ASSERT_TRUE(PumpUntil([&] {
        most = std::max(most, port.BytesWaiting());
        const Bytes more = port.Read(64 * 1024);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= Flood;
    }));
    EXPECT_LE(most, Bound);
    EXPECT_TRUE(got == flood) << "the bytes came back out of order";
    EXPECT_TRUE(watched.lost.empty());
    port.Close(false);
    server.Finish();
    EXPECT_EQ(server.Failure(), "");
}

// A peer that floods the line with requests and never reads the answers: more than the kernel's
// buffers at both ends hold, so what is left to answer would wait in the port.
TEST(NetworkPortTest, AServerThatNeverReadsItsAnswersDoesNotGrowThePort) {
    constexpr std::size_t Requests = 3 << 20;
    Bytes flood;
    flood.reserve(3 * Requests + 1);
    for (std::size_t i = 0; i < Requests; ++i) {
        flood.insert(flood.end(), {255, 253, 1}); // DO ECHO, declined each time
    }
    flood.push_back('Z');
    // The server keeps the connection and reads nothing more until the test is over.
    ScriptedServer server({ScriptedServer::ReadUntil(ControlRequest),
                           ScriptedServer::Write(Concat({Agreement, SpeedReply(19200), OtherReplies})),
                           ScriptedServer::Write(flood)});
    WatchedPort watched(server.Address("rfc2217"));
    NetworkPort& port = watched.port;
    port.Open(Source, Link, DownloadLine());

    // The answers only ever pile up while the server does not read: what waits once the last
    // byte has come is the most that ever waited.
    EXPECT_EQ(watched.ReadExactly(1), Bytes{'Z'});
    // One answer may go beyond the limit: the last queued while below it.
    EXPECT_LE(port.BytesToWrite(), NetworkPort::SocketBuffered + 3);
    EXPECT_TRUE(watched.lost.empty());
    port.Close(false);
    server.Finish();
    EXPECT_EQ(server.Failure(), "");
}

// A COM name that stands for a network port.
class NetworkPortListing : public ::testing::Test {
protected:
    TempDataHome home;
};

TEST_F(NetworkPortListing, ListsAnAddressAsFreeWithoutConnecting) {
    const LoopbackSocket listener(1);
    MapComName(5, listener.Address());
    const platform::ListedPort row = platform::PortListing::One(5);
    EXPECT_EQ(row.state, platform::PortState::Free);
    EXPECT_EQ(row.target, listener.Address());
    EXPECT_EQ(row.problem, "");
    EXPECT_TRUE(row.Offered());
    // A connect on the loopback interface is queued before connect() returns: a listener with
    // nothing to accept means the listing never connected.
    pollfd queued{listener.fd, POLLIN, 0};
    EXPECT_EQ(::poll(&queued, 1, 0), 0);
}

TEST_F(NetworkPortListing, ListsABadAddressAsNotUsableWithItsLine) {
    MapComName(5, "tcp://nohost");
    const platform::ListedPort row = platform::PortListing::One(5);
    EXPECT_EQ(row.state, platform::PortState::Failed);
    EXPECT_EQ(row.target, "tcp://nohost");
    EXPECT_FALSE(row.Offered());
    EXPECT_EQ(row.problem, "COM5 (" + platform::ComPortMap::LinkPath(5) +
                               ") names \"tcp://nohost\", which is not a network address: no "
                               "port number after the host. Write tcp://HOST:PORT for a raw "
                               "serial server port or rfc2217://HOST:PORT for a telnet one.");
}

} // namespace
