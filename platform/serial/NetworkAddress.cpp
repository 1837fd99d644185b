#include "platform/serial/NetworkAddress.h"

#include <algorithm>
#include <cctype>
#include <variant>

namespace platform {
namespace {

constexpr const char* Separator = "://";
constexpr std::size_t MostPortDigits = 5;
constexpr unsigned long HighestPort = 65535;

struct SchemeName {
    const char* name;
    NetworkAddress::Scheme scheme;
};

// LeadingScheme takes the first name that matches, which works in either order while no name
// begins another. A longer name such as "tcps" would have to stand before "tcp", or its addresses
// would be refused.
constexpr SchemeName Schemes[] = {
    {"tcp", NetworkAddress::Scheme::Tcp},
    {"rfc2217", NetworkAddress::Scheme::Rfc2217},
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

// Checks the characters only, not how they are grouped, so "1:2" passes here. A zone suffix such
// as "%eth0" does not, as the percent sign is not in the set.
bool Ipv6Host(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') ||
               c == ':' || c == '.';
    });
}

// The scheme a text starts with, whatever follows it; none when it starts with no known one.
const SchemeName* LeadingScheme(const std::string& text) {
    for (const SchemeName& scheme : Schemes) {
        const std::string name = scheme.name;
        // The text must be longer than the name, so a bare "tcp" does not match and callers may
        // read the character after the name.
        if (text.size() > name.size() && text.compare(0, name.size(), name) == 0) {
            return &scheme;
        }
    }
    return nullptr;
}

// The address, or why the text is none.
std::variant<NetworkAddress, std::string> Read(const std::string& text) {
    const std::size_t separator = text.find(Separator);
    const SchemeName* scheme = LeadingScheme(text);
    if (separator == std::string::npos) {
        if (scheme != nullptr) {
            return std::string(scheme->name) + " is not followed by \"://\"";
        }
        return std::string("there is no \"://\" after the scheme");
    }
    if (scheme == nullptr || separator != std::string(scheme->name).size()) {
        return "\"" + text.substr(0, separator) + "\" is not a scheme the programs know";
    }
    const std::string rest = text.substr(separator + std::string(Separator).size());
    // The last colon divides host and port, because an IPv6 host has colons of its own:
    // "[::1]:3001" splits into "[::1]" and "3001".
    const std::size_t colon = rest.rfind(':');
    // "[::1]" alone has colons but no port after its closing bracket.
    if (colon == std::string::npos || (!rest.empty() && rest.back() == ']')) {
        return std::string("no port number after the host");
    }
    std::string host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1);
    if (host.empty()) {
        return std::string("no host before the port number");
    }
    // An empty pair "[]" is too short for this branch and fails PlainHost instead, which takes no
    // brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (!Ipv6Host(host)) {
            return "\"[" + host + "]\" is not an IPv6 address";
        }
    } else if (!PlainHost(host)) {
        const std::string bracketed =
            host.find(':') != std::string::npos ? " (an IPv6 address goes in brackets: [::1])" : "";
        return "\"" + host + "\" is not a host name or IP address" + bracketed;
    }
    if (port.empty()) {
        return std::string("no port number after the host");
    }
    // Checked before std::stoul, which would skip leading blanks, take a sign and stop quietly at
    // the first other character, so that "4001/x" would pass as 4001.
    if (!AllDigits(port)) {
        return "\"" + port + "\" is not a port number";
    }
    // The length is tested first, so std::stoul sees five digits at most and cannot throw for a
    // number too large.
    if (port.size() > MostPortDigits || std::stoul(port) < 1 || std::stoul(port) > HighestPort) {
        return "port " + port + " is out of range: a port number is 1 to 65535";
    }
    NetworkAddress address;
    address.scheme = scheme->scheme;
    address.host = host;
    address.port = static_cast<std::uint16_t>(std::stoul(port));
    // Kept with scheme and brackets, while host has lost its brackets by now.
    address.text = text;
    return address;
}

} // namespace

bool NetworkAddress::IsAddressLike(const std::string& text) {
    if (text.find(Separator) != std::string::npos) {
        return true;
    }
    // A scheme with its "://" mistyped ("rfc2217:/host:3001", "tcp//host:4001") is still
    // meant as an address; read as a path it would only be "not there".
    const SchemeName* scheme = LeadingScheme(text);
    if (scheme == nullptr) {
        return false;
    }
    // In range, since LeadingScheme matches only a text longer than the name. "tcpdump" gives 'd'
    // here and stays a path.
    const char next = text[std::string(scheme->name).size()];
    return next == ':' || next == '/';
}

std::optional<NetworkAddress> NetworkAddress::Parse(const std::string& text) {
    std::variant<NetworkAddress, std::string> read = Read(text);
    if (NetworkAddress* address = std::get_if<NetworkAddress>(&read)) {
        return std::move(*address);
    }
    return std::nullopt;
}

std::string NetworkAddress::Fault(const std::string& text) {
    const std::variant<NetworkAddress, std::string> read = Read(text);
    const std::string* fault = std::get_if<std::string>(&read);
    return fault != nullptr ? *fault : std::string();
}

// Meant for a text that Parse refuses: for a valid address Fault is empty and the sentence would
// give no reason.
std::string NetworkAddress::Refusal(const std::string& text) {
    return "\"" + text + "\" is not a network address: " + Fault(text) + ". " + Advice;
}

} // namespace platform
