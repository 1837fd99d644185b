#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A serial line served over the network, as a port name or a COM name's target writes it:
// "tcp://HOST:PORT" (the raw byte stream of a serial server whose line is set at the server) or
// "rfc2217://HOST:PORT" (telnet with the COM port option, which sets the line from here).
// HOST is a name, an IPv4 address or an IPv6 address in brackets ("[::1]").
struct NetworkAddress {
    enum class Scheme { Tcp, Rfc2217 };

    Scheme scheme = Scheme::Tcp;
    std::string host;
    std::uint16_t port = 0;
    // The address as it was written.
    std::string text;

    // None when the text is no such address: another scheme, no host, a port that is not a
    // number from 1 to 65535, anything after the port.
    static std::optional<NetworkAddress> Parse(const std::string& text);
    // Whether the text is meant as an address rather than a path or a COM name ("scheme://...",
    // or tcp or rfc2217 with the "://" mistyped), well formed or not.
    static bool IsAddressLike(const std::string& text);
    // Why Parse refuses the text ("port 0 is out of range: a port number is 1 to 65535"), in
    // lower case without a full stop; empty for an address Parse takes.
    static std::string Fault(const std::string& text);
    // The line refusing the text as an address: "\"tcp://host\" is not a network address: no
    // port number after the host. Write ..." with Advice.
    static std::string Refusal(const std::string& text);
    // What an address looks like, for every line that refuses one.
    static constexpr const char* Advice =
        "Write tcp://HOST:PORT for a raw serial server port or rfc2217://HOST:PORT for a telnet "
        "one.";
};

} // namespace platform
