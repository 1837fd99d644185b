#pragma once

#include "tools/ulvo-line/http/HttpRequestHead.h"
#include "tools/ulvo-line/http/HttpResponse.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class QTcpSocket;

namespace http {

// One client's connection: one request, one answer, then closed. Everything happens in the
// event loop's turns as bytes arrive, so a client that sends slowly, too much or nonsense holds
// no thread and delays no one else: its head must be whole within the head's deadline and its
// limits (HttpRequestHead), or it gets 408, 413 or 400.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequestHead&)>;

    // Takes `socket` over (it becomes this connection's child) and deletes itself when done.
    HttpConnection(QTcpSocket* socket, const Handler& handler,
                   std::chrono::milliseconds headDeadline, QObject* parent);

private:
    void Read();
    void Answer(const HttpResponse& response);
    void Written();
    void Close();

    QTcpSocket* socket_;
    const Handler& handler_;
    QByteArray received_;
    QTimer deadline_;
    bool answered_ = false;
};

} // namespace http
