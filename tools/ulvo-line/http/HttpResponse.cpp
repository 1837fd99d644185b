#include "tools/ulvo-line/http/HttpResponse.h"

namespace http {

namespace {

QByteArray Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Request Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

} // namespace

QByteArray HttpResponse::Wire() const {
    QByteArray wire = "HTTP/1.1 " + QByteArray::number(status) + ' ' + Reason(status) + "\r\n";
    wire += "Content-Type: " + contentType + "\r\n";
    wire += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    wire += "Content-Security-Policy: default-src 'self'\r\n";
    wire += "X-Content-Type-Options: nosniff\r\n";
    wire += "Referrer-Policy: no-referrer\r\n";
    wire += "Cache-Control: no-store\r\n";
    if (status == 405) {
        wire += "Allow: GET\r\n";
    }
    wire += "Connection: close\r\n\r\n";
    return wire + body;
}

HttpResponse HttpResponse::Error(int status) {
    return {status, "text/plain; charset=utf-8",
            QByteArray::number(status) + ' ' + Reason(status) + '\n'};
}

} // namespace http
