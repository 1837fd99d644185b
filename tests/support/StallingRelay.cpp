#include "tests/support/StallingRelay.h"

#include "tests/support/LoopbackListener.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<char>;

// Reads what waits; false at the end of the stream or on an error.
bool ReadInto(int fd, Bytes& into) {
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        return false;
    }
    into.insert(into.end(), buffer, buffer + n);
    return true;
}

bool WriteAll(int fd, Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    bytes.clear();
    return true;
}

} // namespace

StallingRelay::StallingRelay(std::uint16_t serverPort, std::size_t stallAtFrame,
                             std::chrono::milliseconds stall)
    : serverPort_(serverPort), stallAtFrame_(stallAtFrame), stall_(stall) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::listen(listener_, 1) != 0) {
        throw std::runtime_error("cannot listen on a loopback socket");
    }
    port_ = ntohs(address.sin_port);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

StallingRelay::~StallingRelay() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
    ::close(listener_);
}

std::string StallingRelay::Address() const {
    return "tcp://127.0.0.1:" + std::to_string(port_);
}

bool StallingRelay::Stalled() const {
    std::lock_guard lock(mutex_);
    return stalled_;
}

void StallingRelay::Run() {
    pollfd waiting[2] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
    if (::poll(waiting, 2, -1) <= 0 || (waiting[0].revents & POLLIN)) {
        return;
    }
    const int program = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(serverPort_);
    if (program >= 0 && server >= 0 &&
        ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // Every frame passes on at once, as the serial server's own sockets pass it.
        const int on = 1;
        ::setsockopt(program, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Relay(program, server);
    }
    if (program >= 0) {
        ::close(program);
    }
    if (server >= 0) {
        ::close(server);
    }
}

namespace {

// Where the server's bytes up to and including the next answer (a data or repeat frame) end;
// all of them when no whole answer is among them.
std::size_t ThroughNextAnswer(const Bytes& bytes) {
    std::size_t at = 0;
    while (at + 1 < bytes.size()) {
        const auto length = static_cast<std::uint8_t>(bytes[at]);
        const auto type = static_cast<std::uint8_t>(bytes[at + 1]) & 0xF0u;
        if (length < 2 || at + length > bytes.size()) {
            break;
        }
        at += length;
        if (type == 0xA0 || type == 0xB0) {
            return at;
        }
    }
    return bytes.size();
}

} // namespace

bool StallingRelay::Relay(int program, int server) {
    // Flowing: both ways. Stalled: the program's bytes go on, the server's wait (the controller
    // answers, the program hears nothing and sends again). Releasing: the server's bytes go
    // through one answer at a time, each once the program has acknowledged the one before,
    // while the program's bytes wait. Then both ways again.
    enum class Phase { Flowing, Stalled, Releasing, Done };
    Phase phase = Phase::Flowing;
    Bytes toServer, toProgram;
    // The program's frames counted as they pass: the bytes left of the one under way, whether
    // it is a data frame, and the data frames whole.
    std::size_t frameLeft = 0;
    bool dataFrame = false;
    bool typeNext = false;
    std::size_t dataFrames = 0;
    // Bytes from the program since the last answer passed: its acknowledgement is three.
    std::size_t sinceAnswer = 0;
    bool answerPassed = false;
    Clock::time_point moves{};
    for (;;) {
        int timeout = -1;
        if (phase == Phase::Stalled) {
            timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(moves - Clock::now())
                       .count()));
        }
        pollfd fds[3] = {{wake_, POLLIN, 0}, {program, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 3, timeout) < 0 || (fds[0].revents & POLLIN)) {
            return false;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const std::size_t before = toServer.size();
            if (!ReadInto(program, toServer)) {
                return false;
            }
            for (std::size_t i = before; i < toServer.size(); ++i) {
                const auto b = static_cast<std::uint8_t>(toServer[i]);
                if (frameLeft == 0) {
                    frameLeft = b;
                    typeNext = true;
                } else if (typeNext) {
                    dataFrame = (b & 0xF0u) == 0xA0u;
                    typeNext = false;
                }
                if (frameLeft > 0 && --frameLeft == 0 && dataFrame) {
                    ++dataFrames;
                }
            }
            sinceAnswer += toServer.size() - before;
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!ReadInto(server, toProgram)) {
                return false;
            }
            // The server sends an acknowledgement and its answer as two small segments; a
            // delayed TCP acknowledgement would hold the answer back by tens of milliseconds.
            const int on = 1;
            ::setsockopt(server, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        }
        if (phase == Phase::Flowing && dataFrames >= stallAtFrame_) {
            phase = Phase::Stalled;
            moves = Clock::now() + stall_;
        }
        if (phase == Phase::Stalled && Clock::now() >= moves) {
            phase = Phase::Releasing;
            std::lock_guard lock(mutex_);
            stalled_ = true;
        }
        if (phase == Phase::Releasing && (!answerPassed || sinceAnswer >= 3)) {
            if (toProgram.empty()) {
                phase = Phase::Done;
            } else {
                Bytes chunk(toProgram.begin(), toProgram.begin() + static_cast<std::ptrdiff_t>(
                                                                       ThroughNextAnswer(toProgram)));
                toProgram.erase(toProgram.begin(), toProgram.begin() + static_cast<std::ptrdiff_t>(
                                                                           chunk.size()));
                if (!WriteAll(program, chunk)) {
                    return false;
                }
                answerPassed = true;
                sinceAnswer = 0;
            }
        }
        if ((phase == Phase::Flowing || phase == Phase::Done) && !WriteAll(program, toProgram)) {
            return false;
        }
        if (phase != Phase::Releasing && !WriteAll(server, toServer)) {
            return false;
        }
    }
}
