#include "tools/ulvo-line/http/HttpConnection.h"

#include <QTcpSocket>
#include <sys/socket.h>

namespace http {

namespace {

// After its answer, what the client still sends is read and dropped this long at most, so a
// client that was cut off mid-request reads the answer rather than a reset.
constexpr std::chrono::milliseconds DrainTime{2000};

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, const Handler& handler,
                               std::chrono::milliseconds headDeadline, QObject* parent)
    : QObject(parent), socket_(socket), handler_(handler) {
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::Read);
    connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::Written);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::Close);
    connect(socket_, &QTcpSocket::errorOccurred, this, &HttpConnection::Close);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (answered_) {
            Close();
        } else {
            Answer(HttpResponse::Error(408));
        }
    });
    deadline_.start(headDeadline);
    Read();
}

void HttpConnection::Read() {
    if (answered_) {
        socket_->readAll();
        return;
    }
    // Never more than the head's limit kept, however much waits in the socket.
    received_ += socket_->read(HttpRequestHead::MaxHeadBytes + 1 - received_.size());
    const HttpRequestHead head = HttpRequestHead::Read(received_);
    switch (head.state()) {
    case HttpRequestHead::State::Incomplete:
        return;
    case HttpRequestHead::State::Malformed:
        Answer(HttpResponse::Error(400));
        return;
    case HttpRequestHead::State::TooLarge:
        Answer(HttpResponse::Error(413));
        return;
    case HttpRequestHead::State::Complete:
        Answer(handler_(head));
        return;
    }
}

void HttpConnection::Answer(const HttpResponse& response) {
    answered_ = true;
    received_.clear();
    deadline_.stop();
    socket_->write(response.Wire());
    Written();
}

void HttpConnection::Written() {
    if (!answered_ || socket_->bytesToWrite() > 0 || deadline_.isActive()) {
        return;
    }
    // The answer is with the kernel: end our side and drop what else comes until the client
    // closes or the drain time passes.
    ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
    deadline_.start(DrainTime);
    socket_->readAll();
}

void HttpConnection::Close() {
    deadline_.stop();
    disconnect(socket_, nullptr, this, nullptr);
    socket_->abort();
    deleteLater();
}

} // namespace http
