#include "platform/serial/NetworkAddress.h"

#include <algorithm>

namespace platform {
namespace {

constexpr const char* Separator = "://";

struct SchemeName {
    const char* prefix;
    NetworkAddress::Scheme scheme;
};

constexpr SchemeName Schemes[] = {
    {"tcp://", NetworkAddress::Scheme::Tcp},
    {"rfc2217://", NetworkAddress::Scheme::Rfc2217},
};

bool AllDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Letters, digits, dots, hyphens and underscores: what a host name or an IPv4 address is made of.
bool PlainHost(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_';
    });
}

bool Ipv6Host(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') ||
               c == ':' || c == '.';
    });
}

} // namespace

bool NetworkAddress::IsAddressLike(const std::string& text) {
    return text.find(Separator) != std::string::npos;
}

std::optional<NetworkAddress> NetworkAddress::Parse(const std::string& text) {
    for (const SchemeName& scheme : Schemes) {
        const std::string prefix = scheme.prefix;
        if (text.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string rest = text.substr(prefix.size());
        // The last colon splits host from port, so colons inside an IPv6 host stay with it:
        // "[::1]:4001" gives "[::1]" and "4001".
        const auto colon = rest.rfind(':');
        if (colon == std::string::npos) {
            return std::nullopt;
        }
        std::string host = rest.substr(0, colon);
        const std::string port = rest.substr(colon + 1);
        // An IPv6 host needs its brackets, since PlainHost refuses colons; "[]" is too short to
        // unwrap and fails there too.
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
            if (!Ipv6Host(host)) {
                return std::nullopt;
            }
        } else if (!PlainHost(host)) {
            return std::nullopt;
        }
        // Digits and length are checked before std::stoi, which could otherwise throw; five digits
        // reach at most 99999, so the range test still has to refuse 65536 and up.
        if (!AllDigits(port) || port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) {
            return std::nullopt;
        }
        NetworkAddress address;
        address.scheme = scheme.scheme;
        address.host = host;
        address.port = static_cast<std::uint16_t>(std::stoi(port));
        address.text = text;
        return address;
    }
    return std::nullopt;
}

} // namespace platform
