#pragma once

#include <QByteArray>
#include <cstddef>
#include <map>

namespace http {

// The head of one HTTP/1.x request (its request line and header fields), read from the bytes a
// client sent so far under the limits below: a client can make the server hold no more than
// MaxHeadBytes for it, however much it sends.
class HttpRequestHead {
public:
    enum class State {
        // The blank line that ends the head has not come yet.
        Incomplete,
        Complete,
        // Not HTTP/1.x as written in RFC 9112: 400.
        Malformed,
        // A request line or head past its limit: 413.
        TooLarge,
    };

    static constexpr std::size_t MaxRequestLineBytes = 8 * 1024;
    static constexpr std::size_t MaxHeadBytes = 32 * 1024;
    static constexpr std::size_t MaxFields = 100;

    // Reads `bytes` (everything received on the connection so far).
    static HttpRequestHead Read(const QByteArray& bytes);

    State state() const { return state_; }
    const QByteArray& method() const { return method_; }
    // The request target as sent: "/api/units/A%2F1?x=1".
    const QByteArray& target() const { return target_; }
    // A field's value by its name in lower case, or empty.
    QByteArray Field(const QByteArray& lowerName) const;

private:
    State state_ = State::Incomplete;
    QByteArray method_;
    QByteArray target_;
    std::map<QByteArray, QByteArray> fields_;
};

} // namespace http
