#include "tools/ulvo-line/http/HttpServer.h"

#include <QTcpSocket>
#include <stdexcept>

namespace http {

HttpServer::HttpServer(HttpConnection::Handler handler, std::chrono::milliseconds headDeadline)
    : handler_(std::move(handler)), headDeadline_(headDeadline) {
    connect(&server_, &QTcpServer::newConnection, this, &HttpServer::Accept);
}

void HttpServer::Listen(const QHostAddress& address, quint16 port) {
    if (!server_.listen(address, port)) {
        throw std::runtime_error("cannot listen on " + address.toString().toStdString() + ":" +
                                 std::to_string(port) + ": " + server_.errorString().toStdString());
    }
}

void HttpServer::Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (open_ >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        auto* connection = new HttpConnection(socket, handler_, headDeadline_, this);
        connect(connection, &QObject::destroyed, this, [this] { --open_; });
    }
}

} // namespace http
