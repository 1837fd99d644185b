#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

LoopbackListener::LoopbackListener(Mode mode) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot bind a loopback socket");
    }
    port_ = ntohs(address.sin_port);
    if (mode == Mode::Closed) {
        return;
    }
    // Linux counts a queue as full once it holds more than the backlog: with 0, one connection
    // fills it.
    if (::listen(socket_, mode == Mode::Full ? 0 : 16) != 0) {
        throw std::runtime_error("cannot listen on a loopback socket");
    }
    if (mode == Mode::Full) {
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A blocking connect: it returns once the connection sits in the queue.
        if (filler_ < 0 ||
            ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot fill the queue of a loopback socket");
        }
    }
}

LoopbackListener::~LoopbackListener() {
    if (filler_ >= 0) {
        ::close(filler_);
    }
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

std::string LoopbackListener::Address(const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

bool LoopbackListener::Pending() const {
    // A listening socket is readable while a connection waits in its queue.
    pollfd p{socket_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}
