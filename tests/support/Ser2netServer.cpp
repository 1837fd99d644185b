#include "tests/support/Ser2netServer.h"

#include "tests/support/LoopbackListener.h"
#include "tests/support/PumpUntil.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a start is tried again on another port when another process took the free port
// between the fixture learning it and ser2net binding it.
constexpr int StartAttempts = 5;
// How long ser2net may take to end after SIGTERM. ser2net does not end on SIGTERM at all while
// one of its connections failed to start, so this is a real bound, not a formality.
constexpr std::chrono::seconds StopPeriod{10};
// The pause between two connects that were refused, while ser2net is starting: it wakes at once
// when ser2net ends, and only keeps a starting ser2net from being raced on a busy machine.
constexpr std::chrono::milliseconds FirstRetryPause{1};
constexpr std::chrono::milliseconds LongestRetryPause{50};

// What ser2net says (with -d, on its error output) when its accepter cannot listen.
constexpr char BindFailure[] = "Unable to startup network port";

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

QString Ser2netProgram() {
    QString program = QStandardPaths::findExecutable("ser2net");
    if (program.isEmpty()) {
        // An ordinary user's PATH often leaves out the sbin folders the package installs into.
        program = QStandardPaths::findExecutable("ser2net", {"/usr/sbin", "/usr/local/sbin"});
    }
    if (program.isEmpty()) {
        throw std::runtime_error("ser2net is not installed; the network port tests need it, and "
                                 "scripts/setup installs it");
    }
    return program;
}

sockaddr_in HostAddress(const std::string& host, std::uint16_t port) {
    sockaddr_in address = LoopbackAddress(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address for ser2net: " + host);
    }
    return address;
}

// `count` loopback ports nobody listens on now, all different: the kernel's choices for port 0,
// each socket held until all are chosen.
std::vector<std::uint16_t> FreeLoopbackPorts(std::size_t count) {
    std::vector<int> sockets;
    std::vector<std::uint16_t> ports;
    for (std::size_t n = 0; n < count; ++n) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = LoopbackAddress(0);
        socklen_t length = sizeof address;
        const bool bound =
            fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        if (fd >= 0) {
            sockets.push_back(fd);
        }
        if (!bound) {
            break;
        }
        ports.push_back(ntohs(address.sin_port));
    }
    for (const int fd : sockets) {
        ::close(fd);
    }
    if (ports.size() != count) {
        throw std::runtime_error("cannot find a free loopback port");
    }
    return ports;
}

// One connect to the port, waited on until the connect itself reports. The connected
// descriptor, or -1 when nobody listens there (yet).
int ConnectTo(const sockaddr_in& address, Clock::time_point deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("cannot make a socket");
    }
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            socklen_t length = sizeof error;
            error = ::poll(&p, 1, MsLeft(deadline)) == 1 &&
                            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                        ? error
                        : ETIMEDOUT;
        }
    }
    if (error != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Ends a connection to ser2net as a client that leaves at once, and waits until ser2net has
// closed its side, so the session is over before a test makes its own connection (ser2net
// takes one client at a time).
void Disconnect(int fd, Clock::time_point deadline) {
    ::shutdown(fd, SHUT_WR);
    std::uint8_t discard[256];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, MsLeft(deadline)) == 1 && ::read(fd, discard, sizeof discard) > 0) {
    }
    ::close(fd);
}

// Whether the process holds the socket listening on the address: a connect that succeeded may
// have reached another program that took the port first. The table is read from the process's
// own network namespace.
bool ListensOn(qint64 pid, const sockaddr_in& address) {
    QFile table(QString("/proc/%1/net/tcp").arg(pid));
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The kernel writes the address as the 32-bit value in memory and the port in host order.
    const QString local =
        QString::asprintf("%08X:%04X", address.sin_addr.s_addr, ntohs(address.sin_port));
    constexpr char Listen[] = "0A";
    QString inode;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).split(' ', Qt::SkipEmptyParts);
        if (fields.size() > 9 && fields[1] == local && fields[3] == Listen) {
            inode = fields[9];
        }
    }
    if (inode.isEmpty()) {
        return false;
    }
    const QString fdFolder = QString("/proc/%1/fd").arg(pid);
    const QByteArray wanted = ("socket:[" + inode + "]").toLatin1();
    for (const QString& entry : QDir(fdFolder).entryList(QDir::Files | QDir::System)) {
        char target[64];
        const QByteArray path = (fdFolder + "/" + entry).toLocal8Bit();
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        if (n > 0 && QByteArray(target, static_cast<int>(n)) == wanted) {
            return true;
        }
    }
    return false;
}

std::string AccepterText(Ser2netServer::Accepter kind) {
    switch (kind) {
    case Ser2netServer::Accepter::Raw:
        return "tcp";
    case Ser2netServer::Accepter::Rfc2217:
        // The client may set the device's line over the connection.
        return "telnet(rfc2217),tcp";
    case Ser2netServer::Accepter::Telnet:
        break;
    }
    return "telnet,tcp";
}

} // namespace

Ser2netServer::Ser2netServer(std::string device, Accepter kind, std::vector<std::string> options)
    : Ser2netServer(std::vector<std::string>{std::move(device)}, kind, std::move(options)) {}

Ser2netServer::Ser2netServer(std::vector<std::string> devices, Accepter kind,
                             std::vector<std::string> options)
    : Ser2netServer(std::move(devices), kind, std::move(options), Placement{}) {}

Ser2netServer::Ser2netServer(std::vector<std::string> devices, Accepter kind,
                             std::vector<std::string> options, Placement placement)
    : devices_(std::move(devices)), kind_(kind), options_(std::move(options)),
      placement_(std::move(placement)) {
    if (devices_.empty()) {
        throw std::invalid_argument("a ser2net fixture serves at least one device");
    }
    if (!folder_.isValid()) {
        throw std::runtime_error("cannot make a folder for the ser2net configuration");
    }
    for (int attempt = 0; attempt < StartAttempts; ++attempt) {
        ports_ = FreeLoopbackPorts(devices_.size());
        WriteConfig();
        Launch();
        if (AwaitListening() == Start::Listening) {
            return;
        }
        Kill();
    }
    Fail("ser2net found every free port taken " + std::to_string(StartAttempts) + " times");
}

Ser2netServer::~Ser2netServer() {
    Stop();
}

std::string Ser2netServer::Address(std::size_t connection) const {
    const char* scheme = kind_ == Accepter::Raw ? "tcp" : "rfc2217";
    return std::string(scheme) + "://" + placement_.host + ":" + std::to_string(Port(connection));
}

void Ser2netServer::WriteConfig() const {
    const std::string accepter = AccepterText(kind_);
    std::string yaml = "%YAML 1.1\n---\n";
    for (std::size_t n = 0; n < devices_.size(); ++n) {
        yaml += "connection: &ulvo" + std::to_string(n) + "\n";
        yaml += "  accepter: " + accepter + "," + placement_.host + "," +
                std::to_string(ports_[n]) + "\n";
        // The controller's line; `local`: a pseudo-terminal has no modem lines to wait for.
        yaml += "  connector: serialdev," + devices_[n] + ",19200n81,local\n";
        if (!options_.empty()) {
            yaml += "  options:\n";
            for (const std::string& option : options_) {
                yaml += "    " + option + "\n";
            }
        }
    }
    QFile file(folder_.filePath("ser2net.yaml"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(yaml.data(), static_cast<qint64>(yaml.size())) !=
            static_cast<qint64>(yaml.size())) {
        throw std::runtime_error("cannot write the ser2net configuration");
    }
}

void Ser2netServer::Launch() {
    errors_.clear();
    // -n: stay in the foreground as our child; -d: its log on its output instead of syslog;
    // -u: no UUCP lock files, which an ordinary user may not write.
    QStringList arguments{"-n", "-d", "-u", "-c", folder_.filePath("ser2net.yaml")};
    if (placement_.launcher.empty()) {
        process_.setProgram(Ser2netProgram());
    } else {
        // The launcher replaces itself with ser2net, so the process stays ser2net's.
        process_.setProgram(QString::fromStdString(placement_.launcher.front()));
        QStringList launch;
        for (std::size_t n = 1; n < placement_.launcher.size(); ++n) {
            launch << QString::fromStdString(placement_.launcher[n]);
        }
        arguments = launch + QStringList{Ser2netProgram()} + arguments;
    }
    process_.setArguments(arguments);
    process_.setWorkingDirectory(folder_.path());
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.start();
    if (!process_.waitForStarted(HangCeilingMs)) {
        Fail("ser2net did not start: " + process_.errorString().toStdString());
    }
}

Ser2netServer::Start Ser2netServer::AwaitListening() {
    const auto deadline = Clock::now() + HangCeiling;
    for (const std::uint16_t port : ports_) {
        if (AwaitListening(port, deadline) == Start::PortTaken) {
            return Start::PortTaken;
        }
    }
    return Start::Listening;
}

Ser2netServer::Start Ser2netServer::AwaitListening(std::uint16_t port, Clock::time_point deadline) {
    const QByteArray configError = (folder_.filePath("ser2net.yaml") + ":").toLocal8Bit();
    std::chrono::milliseconds pause = FirstRetryPause;
    for (;;) {
        errors_ += process_.readAllStandardOutput();
        if (errors_.contains(BindFailure)) {
            return Start::PortTaken;
        }
        if (errors_.contains(configError)) {
            Fail("ser2net refused its configuration");
        }
        if (process_.state() == QProcess::NotRunning) {
            Fail("ser2net ended before it listened (exit status " +
                 std::to_string(process_.exitCode()) + ")");
        }
        const sockaddr_in address = HostAddress(placement_.host, port);
        const int fd = ConnectTo(address, deadline);
        if (fd >= 0) {
            const bool ours = ListensOn(process_.processId(), address);
            Disconnect(fd, deadline);
            return ours ? Start::Listening : Start::PortTaken;
        }
        if (Clock::now() >= deadline) {
            Fail("ser2net did not listen on " + placement_.host + ":" + std::to_string(port));
        }
        process_.waitForFinished(static_cast<int>(pause.count()));
        pause = std::min(pause * 2, LongestRetryPause);
    }
}

void Ser2netServer::Fail(const std::string& what) {
    Kill();
    errors_ += process_.readAllStandardOutput();
    throw std::runtime_error(what + "; ser2net said: " + errors_.trimmed().toStdString());
}

void Ser2netServer::Stop() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    process_.terminate();
    if (!process_.waitForFinished(
            static_cast<int>(std::chrono::milliseconds(StopPeriod).count()))) {
        Kill();
    }
}

void Ser2netServer::Kill() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    process_.kill();
    process_.waitForFinished(HangCeilingMs);
}
