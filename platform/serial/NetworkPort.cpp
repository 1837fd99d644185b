#include "platform/serial/NetworkPort.h"

#include "platform/error/RunTimeError.h"
#include "platform/serial/PortErrors.h"
#include "platform/serial/SerialErrors.h"
#include "platform/serial/SerialLog.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// What closing waits at most for queued bytes to leave: a network hands them to the kernel at
// once unless the peer stopped reading.
constexpr std::chrono::milliseconds CloseDrainLimit{2000};

// What a server wrote before it closed, as one short line: a busy ser2net says "Port already in
// use". Only printable ASCII is kept, so nothing a peer sends can shape the line.
std::string ServerWords(const std::deque<std::uint8_t>& received) {
    constexpr std::size_t MaxCharacters = 80;
    std::string words;
    for (const std::uint8_t byte : received) {
        if (words.size() == MaxCharacters) {
            break;
        }
        if (byte >= 0x20 && byte < 0x7F) {
            words.push_back(static_cast<char>(byte));
        } else if (!words.empty() && words.back() != ' ') {
            words.push_back(' ');
        }
    }
    while (!words.empty() && words.back() == ' ') {
        words.pop_back();
    }
    return words;
}

int Seconds(std::chrono::milliseconds duration) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

} // namespace

NetworkPort::NetworkPort(std::string target)
    : target_(std::move(target)), address_(NetworkAddress::Parse(target_)) {
    socket_.setReadBufferSize(static_cast<qint64>(SocketBuffered));
    connect(&socket_, &QTcpSocket::readyRead, this, &NetworkPort::OnReadyRead);
    connect(&socket_, &QTcpSocket::bytesWritten, this, &NetworkPort::Written);
    connect(&socket_, &QTcpSocket::disconnected, this, &NetworkPort::OnGone);
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this] {
        // A wait that timed out is reported as an error too; only a socket that is no longer
        // connected has lost the line.
        if (socket_.state() != QAbstractSocket::ConnectedState) {
            OnGone();
        }
    });
}

NetworkPort::~NetworkPort() {
    Close(false);
    // The socket outlives this body; nothing it signals may reach a half-destroyed object.
    QObject::disconnect(&socket_, nullptr, this, nullptr);
}

DeviceCheck NetworkPort::Check() const {
    return {address_ ? DeviceState::Terminal : DeviceState::BadAddress, 0};
}

bool NetworkPort::Telnet() const {
    return address_ && address_->scheme == NetworkAddress::Scheme::Rfc2217;
}

void NetworkPort::Open(const std::string& source, const std::string& link,
                       const LineSettings& settings) {
    source_ = source;
    if (!address_) {
        throw port_errors::BadAddress(source, target_, link);
    }
    received_.clear();
    decoder_ = telnet::Decoder();
    session_ = Rfc2217Session();
    lost_ = false;
    Connect();
    try {
        if (Telnet()) {
            // Our offers and the line settings go in one write. A server that turns us away
            // (ser2net: "Port already in use") closes at once; a second write into the closed
            // connection would fail, and the socket would be dropped with its words unread.
            std::vector<std::uint8_t> opening = session_.Greeting();
            const std::vector<std::uint8_t> requests = session_.RequestSettings(settings);
            opening.insert(opening.end(), requests.begin(), requests.end());
            Send(opening);
            AwaitSettings(settings);
        }
    } catch (...) {
        socket_.abort();
        throw;
    }
    open_ = true;
}

void NetworkPort::Connect() {
    socket_.abort();
    socket_.connectToHost(QString::fromStdString(address_->host), address_->port);
    if (!socket_.waitForConnected(static_cast<int>(ConnectTimeout.count()))) {
        const QAbstractSocket::SocketError error = socket_.error();
        const std::string why = socket_.errorString().toStdString();
        socket_.abort();
        switch (error) {
        case QAbstractSocket::HostNotFoundError:
            throw port_errors::HostUnknown(source_, target_, address_->host);
        case QAbstractSocket::ConnectionRefusedError:
            throw port_errors::ConnectionRefused(source_, target_);
        case QAbstractSocket::SocketTimeoutError:
            throw port_errors::ConnectNoAnswer(source_, target_, Seconds(ConnectTimeout));
        default:
            throw port_errors::OpenFailed(source_, target_, why);
        }
    }
    // Each frame is one write, and its answer waits for it: Nagle's algorithm would hold a
    // small frame back until the previous one is acknowledged, up to the peer's delayed ACK.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void NetworkPort::SetLine(const LineSettings& settings) {
    Send(session_.RequestSettings(settings));
    AwaitSettings(settings);
}

void NetworkPort::AwaitSettings(const LineSettings& settings) {
    const auto deadline = Clock::now() + SettingsTimeout;
    Drain();
    while (session_.Settings() == Rfc2217Session::Outcome::Waiting) {
        if (socket_.state() != QAbstractSocket::ConnectedState) {
            Drain();
            throw port_errors::ServerClosed(source_, target_, ServerWords(received_));
        }
        const int left = MillisecondsLeft(deadline);
        if (left == 0) {
            throw port_errors::SettingsNoAnswer(source_, target_, Seconds(SettingsTimeout));
        }
        socket_.waitForReadyRead(left);
        // readyRead is not raised again inside its own handler, which may be where this runs.
        Drain();
    }
    if (session_.Settings() == Rfc2217Session::Outcome::Refused) {
        throw port_errors::ServerRefusedSettings(source_, target_, settings.text,
                                                 session_.Refusal());
    }
}

void NetworkPort::Apply(const LineSettings& settings) {
    // A raw port's line is set at the server.
    if (Telnet() && IsOpen()) {
        SetLine(settings);
    }
}

void NetworkPort::Send(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        return;
    }
    const qint64 queued = socket_.write(reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<qint64>(bytes.size()));
    if (queued != static_cast<qint64>(bytes.size())) {
        const std::string why = socket_.errorString().toStdString();
        throw RunTimeError(serial_errors::WriteFailed, source_,
                           source_ + " (" + target_ + ") refused the bytes to send: " + why +
                               ". Check the serial server and open the port again.");
    }
    // Qt would only hand the bytes to the kernel on the next turn of the event loop; a
    // controller answers within a millisecond, so they go now, in one write.
    socket_.flush();
}

void NetworkPort::Write(const std::vector<std::uint8_t>& bytes) {
    if (!Telnet()) {
        Send(bytes);
        return;
    }
    std::vector<std::uint8_t> escaped;
    escaped.reserve(bytes.size() + bytes.size() / 8);
    telnet::AppendData(escaped, bytes.data(), bytes.size());
    Send(escaped);
}

void NetworkPort::AcknowledgeAtOnce() {
    // A serial server that sends each character as it comes (ser2net with chardelay off) with
    // Nagle's algorithm on holds the next characters until the previous ones are acknowledged,
    // and the kernel would delay that acknowledgement by up to 40 ms, on every answer of a
    // download. Quick acknowledgement is not sticky: it is asked for again after each read.
    const qintptr fd = socket_.socketDescriptor();
    if (fd >= 0) {
        const int on = 1;
        ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
}

bool NetworkPort::Drain() {
    bool added = false;
    std::uint8_t chunk[4096];
    std::vector<std::uint8_t> data;
    std::vector<telnet::Command> commands;
    std::vector<std::uint8_t> answers;
    while (received_.size() < MaxBuffered && socket_.bytesAvailable() > 0) {
        // No more than the room left: a read never adds more data than it takes in, so the
        // buffer stays within MaxBuffered however the socket's bytes are cut.
        const std::size_t room = std::min(sizeof chunk, MaxBuffered - received_.size());
        const qint64 n = socket_.read(reinterpret_cast<char*>(chunk), static_cast<qint64>(room));
        if (n <= 0) {
            break;
        }
        if (!Telnet()) {
            received_.insert(received_.end(), chunk, chunk + n);
            added = true;
            continue;
        }
        data.clear();
        commands.clear();
        decoder_.Feed(chunk, static_cast<std::size_t>(n), data, commands);
        for (const telnet::Command& command : commands) {
            const std::vector<std::uint8_t> answer = session_.Take(command);
            // A peer that keeps asking without reading our answers would have them pile up in
            // the socket without end: past the socket's buffer it gets none until it reads.
            if (static_cast<std::size_t>(socket_.bytesToWrite()) + answers.size() <
                SocketBuffered) {
                answers.insert(answers.end(), answer.begin(), answer.end());
            }
        }
        received_.insert(received_.end(), data.begin(), data.end());
        added = added || !data.empty();
    }
    if (!answers.empty() && socket_.state() == QAbstractSocket::ConnectedState) {
        Answer(answers);
    }
    return added;
}

void NetworkPort::Answer(const std::vector<std::uint8_t>& answers) {
    std::size_t sent = 0;
    // Straight to the descriptor while nothing else waits to go, so the order holds. A server
    // that turns a client away (ser2net: "Port already in use") greets it, says why and resets
    // the connection; a write through Qt into a reset connection closes the socket at once,
    // and what the server said, still unread in the kernel, would be lost with it. A failed
    // send here leaves the socket to Qt, which reads the rest and then sees the close.
    if (socket_.bytesToWrite() == 0) {
        const ssize_t n = ::send(static_cast<int>(socket_.socketDescriptor()), answers.data(),
                                 answers.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return;
        }
        sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (sent < answers.size()) {
        socket_.write(reinterpret_cast<const char*>(answers.data() + sent),
                      static_cast<qint64>(answers.size() - sent));
        socket_.flush();
    }
}

void NetworkPort::OnReadyRead() {
    AcknowledgeAtOnce();
    if (Drain()) {
        emit Arrived();
    }
}

std::vector<std::uint8_t> NetworkPort::Read(std::size_t limit) {
    Drain();
    const std::size_t count = std::min(limit, received_.size());
    std::vector<std::uint8_t> out(received_.begin(), received_.begin() + count);
    received_.erase(received_.begin(), received_.begin() + count);
    // Room was made: what the socket held back comes next, in order.
    Drain();
    return out;
}

std::size_t NetworkPort::BytesWaiting() const {
    // Telnet commands still in the socket are counted too; reading takes them out.
    return received_.size() + static_cast<std::size_t>(socket_.bytesAvailable());
}

bool NetworkPort::AnyWaiting() const {
    return !received_.empty() || socket_.bytesAvailable() > 0;
}

std::size_t NetworkPort::BytesToWrite() const {
    return open_ ? static_cast<std::size_t>(socket_.bytesToWrite()) : 0;
}

void NetworkPort::Close(bool sendQueued) {
    if (!open_) {
        socket_.abort();
        return;
    }
    if (sendQueued && !lost_) {
        const auto deadline = Clock::now() + CloseDrainLimit;
        while (socket_.bytesToWrite() > 0 && MillisecondsLeft(deadline) > 0 &&
               socket_.waitForBytesWritten(MillisecondsLeft(deadline))) {
        }
        if (socket_.bytesToWrite() > 0) {
            qCWarning(lcSerial, "%s: %lld queued bytes could not be sent before closing",
                      source_.c_str(), static_cast<long long>(socket_.bytesToWrite()));
        }
    }
    open_ = false;
    lost_ = false;
    // Unread bytes would make the kernel reset the connection instead of closing it, and a reset
    // may throw away the last bytes sent while they are still on their way.
    socket_.readAll();
    socket_.disconnectFromHost();
    socket_.abort();
    received_.clear();
}

void NetworkPort::OnGone() {
    if (!open_ || lost_) {
        return;
    }
    // What came before the close stays readable until Close.
    Drain();
    lost_ = true;
    const std::string description = port_errors::ServerLostText(source_, target_);
    qCWarning(lcSerial, "%s", description.c_str());
    emit Lost(QString::fromStdString(description));
}

} // namespace platform
