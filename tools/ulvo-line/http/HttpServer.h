#pragma once

#include "tools/ulvo-line/http/HttpConnection.h"

#include <QHostAddress>
#include <QTcpServer>
#include <chrono>

namespace http {

// A small HTTP/1.1 server on Qt's sockets in the program's event loop: each connection one GET
// and its answer (HttpConnection), at most MaxConnections at once; one more is closed as it
// comes, so a flood of clients costs the server a bounded amount of memory.
class HttpServer : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxConnections = 512;

    HttpServer(HttpConnection::Handler handler, std::chrono::milliseconds headDeadline);

    // Throws std::runtime_error naming the address when it cannot listen there.
    void Listen(const QHostAddress& address, quint16 port);
    QHostAddress Address() const { return server_.serverAddress(); }
    quint16 Port() const { return server_.serverPort(); }

private:
    void Accept();

    HttpConnection::Handler handler_;
    std::chrono::milliseconds headDeadline_;
    QTcpServer server_;
    int open_ = 0;
};

} // namespace http
