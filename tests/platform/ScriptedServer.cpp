/*
 * Plays a list of steps against one TCP client on a background thread. The constructor binds and
 * listens before it starts the thread, so a client can connect as soon as the object exists. Run
 * accepts the client and gives the steps to Perform in order; reads and writes wait in WaitFor,
 * which polls the socket together with a stop pipe. The thread fills seen_ and failure_ without a
 * lock, so read them after Finish has joined it.
 */
#include "tests/platform/ScriptedServer.h"

#include "tests/support/PumpUntil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Call this straight after the failing call, before another one can overwrite errno.
std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

ScriptedServer::ScriptedServer(std::vector<Step> script) : script_(std::move(script)) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) {
        throw std::runtime_error(Errno("pipe2"));
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed sin_port makes bind take a free port; getsockname then writes the chosen one back
    // into `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(Errno("listening on 127.0.0.1"));
    }
    port_ = ntohs(address.sin_port);
    // Started last, as Run needs the script, the pipe and the listener.
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
    // After Finish there is nothing to stop. Otherwise the byte wakes WaitFor's poll, and the join
    // precedes the closes so the thread cannot use a closed descriptor.
    if (thread_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t n = ::write(stop_[1], &stop, 1);
        thread_.join();
    }
    for (const int fd : {client_, listener_, stop_[0], stop_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::string ScriptedServer::Address(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
}

ScriptedServer::Bytes ScriptedServer::Finish() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return seen_;
}

bool ScriptedServer::WaitFor(short events) {
    const int fd = client_ >= 0 ? client_ : listener_;
    // One deadline covers the whole wait, so interrupted polls do not extend it.
    const auto deadline = Clock::now() + HangCeiling;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            failure_ = "the script waited longer than the hang ceiling";
            return false;
        }
        pollfd fds[2] = {{fd, events, 0}, {stop_[0], POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failure_ = Errno("poll");
            return false;
        }
        // Checked before the socket, so steady traffic cannot hide the stop. After a timeout both
        // revents are 0 and the loop ends at the deadline check.
        if (fds[1].revents != 0) {
            failure_ = "the test ended before the script";
            return false;
        }
        if (fds[0].revents != 0) {
            return true;
        }
    }
}

bool ScriptedServer::ReadSome(bool endExpected) {
    if (!WaitFor(POLLIN)) {
        return false;
    }
    std::uint8_t chunk[4096];
    const ssize_t n = ::recv(client_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
        seen_.insert(seen_.end(), chunk, chunk + n);
        return true;
    }
    // Nothing to read after all: true sends the caller back to wait.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return true;
    }
    // A client that goes without reading all we sent resets the connection: it ended too.
    if (!endExpected) {
        failure_ = n == 0 ? "the client closed the connection" : Errno("recv");
    }
    return false;
}

bool ScriptedServer::Perform(const Step& step) {
    switch (step.kind) {
    case Step::Kind::ReadUntil:
        for (;;) {
            // Searched before reading, as the bytes may have come with an earlier step's. Rebuilt
            // each round because the insert in ReadSome can invalidate iterators.
            const auto from = seen_.begin() + static_cast<std::ptrdiff_t>(matched_);
            const auto found = std::search(from, seen_.end(), step.bytes.begin(), step.bytes.end());
            if (found != seen_.end()) {
                // With {1, 2, 3} seen and {2} wanted, matched_ becomes 1 + 1 = 2, so the next
                // search starts at the 3.
                matched_ = static_cast<std::size_t>(found - seen_.begin()) + step.bytes.size();
                return true;
            }
            if (!ReadSome(false)) {
                return false;
            }
        }
    case Step::Kind::Write: {
        std::size_t sent = 0;
        while (sent < step.bytes.size()) {
            if (!WaitFor(POLLOUT)) {
                return false;
            }
            // MSG_DONTWAIT keeps a full buffer from blocking beyond WaitFor's reach; MSG_NOSIGNAL
            // turns a vanished client into EPIPE instead of a SIGPIPE that would kill the tests.
            const ssize_t n = ::send(client_, step.bytes.data() + sent, step.bytes.size() - sent,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                failure_ = Errno("send");
                return false;
            }
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        return true;
    }
    case Step::Kind::ReadToEnd:
        while (ReadSome(true)) {
        }
        // The client's end leaves failure_ empty; a timeout or stop in WaitFor does not.
        return failure_.empty();
    case Step::Kind::Close:
        ::close(client_);
        // Keeps the destructor from closing the same number twice.
        client_ = -1;
        return true;
    }
    return false;
}

void ScriptedServer::Run() {
    if (!WaitFor(POLLIN)) {
        return;
    }
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ < 0) {
        failure_ = Errno("accept");
        return;
    }
    for (std::size_t i = 0; i < script_.size(); ++i) {
        if (!Perform(script_[i])) {
            failure_ = "step " + std::to_string(i + 1) + ": " + failure_;
            return;
        }
    }
}
