#include "tools/ulvo-line/http/HttpRequestHead.h"

#include <QList>

namespace http {

namespace {

// RFC 9110's token characters: a method and a field name are made of these alone.
bool IsToken(const QByteArray& text) {
    static const QByteArray extra = "!#$%&'*+-.^_`|~";
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !extra.contains(c)) {
            return false;
        }
    }
    return true;
}

// Visible ASCII only: a target holds no spaces, controls or bytes above 0x7e.
bool IsVisible(const QByteArray& text) {
    for (const char c : text) {
        if (c <= 0x20 || c >= 0x7f) {
            return false;
        }
    }
    return !text.isEmpty();
}

bool IsFieldValue(const QByteArray& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

HttpRequestHead HttpRequestHead::Read(const QByteArray& bytes) {
    HttpRequestHead head;
    const qsizetype lineEnd = bytes.indexOf("\r\n");
    if (lineEnd < 0 ? static_cast<std::size_t>(bytes.size()) > MaxRequestLineBytes
                    : static_cast<std::size_t>(lineEnd) > MaxRequestLineBytes) {
        head.state_ = State::TooLarge;
        return head;
    }
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0 ? static_cast<std::size_t>(bytes.size()) > MaxHeadBytes
                    : static_cast<std::size_t>(headEnd) + 4 > MaxHeadBytes) {
        head.state_ = State::TooLarge;
        return head;
    }
    if (lineEnd < 0) {
        return head;
    }
    const QList<QByteArray> parts = bytes.left(lineEnd).split(' ');
    if (parts.size() != 3 || !IsToken(parts[0]) || !IsVisible(parts[1]) ||
        (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")) {
        head.state_ = State::Malformed;
        return head;
    }
    if (headEnd < 0) {
        return head;
    }
    head.method_ = parts[0];
    head.target_ = parts[1];
    // The field lines, each ended by CR LF; a bare CR or LF inside one is refused below.
    std::size_t fields = 0;
    for (qsizetype at = lineEnd + 2; at < headEnd + 2;) {
        const qsizetype end = bytes.indexOf("\r\n", at);
        const QByteArray line = bytes.mid(at, end - at);
        at = end + 2;
        if (++fields > MaxFields) {
            head.state_ = State::TooLarge;
            return head;
        }
        const qsizetype colon = line.indexOf(':');
        // A name of token characters right before its colon: no space there, no folded line.
        if (colon <= 0 || !IsToken(line.left(colon))) {
            head.state_ = State::Malformed;
            return head;
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!IsFieldValue(value)) {
            head.state_ = State::Malformed;
            return head;
        }
        head.fields_[line.left(colon).toLower()] = value;
    }
    head.state_ = State::Complete;
    return head;
}

QByteArray HttpRequestHead::Field(const QByteArray& lowerName) const {
    const auto found = fields_.find(lowerName);
    return found == fields_.end() ? QByteArray() : found->second;
}

} // namespace http
