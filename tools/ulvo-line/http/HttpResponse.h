#pragma once

#include <QByteArray>

namespace http {

// One answer: its status, its body and what the body is.
struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;

    // Its bytes on the wire, for a connection that closes after it: the length, the type and the
    // fields every answer of this server carries (no script or style from anywhere but the
    // server itself, no guessing of a type, nothing cached).
    QByteArray Wire() const;
    // A short text answer for an error: "413 Request Too Large".
    static HttpResponse Error(int status);
};

} // namespace http
