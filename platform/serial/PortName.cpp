#include "platform/serial/PortName.h"

#include "platform/serial/NetworkAddress.h"

namespace platform {
namespace {

// "COM3" -> 3; 0 when the text is not COM followed by a number from 1 to 255 (any case).
int ComNumber(const std::string& text) {
    if (text.size() < 4 || text.size() > 6) {
        return 0;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if ((text[i] & ~0x20) != "COM"[i]) {
            return 0;
        }
    }
    int n = 0;
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
        n = n * 10 + (text[i] - '0');
    }
    // No leading zero: COM03 is not a name the program lists.
    if (text[3] == '0' || n < 1 || n > 255) {
        return 0;
    }
    return n;
}

} // namespace

std::optional<PortName> PortName::Parse(const std::string& text) {
    if (const int n = ComNumber(text)) {
        return PortName{n, std::string(), "COM" + std::to_string(n)};
    }
    if (NetworkAddress::Parse(text)) {
        return PortName{0, text, text};
    }
    return std::nullopt;
}

std::string PortName::Refusal(const std::string& text) {
    if (NetworkAddress::IsAddressLike(text)) {
        return NetworkAddress::Refusal(text);
    }
    return "\"" + text +
           "\" is not a port name: give COM1, COM2 and so on, or a network port as "
           "tcp://HOST:PORT or rfc2217://HOST:PORT.";
}

} // namespace platform
