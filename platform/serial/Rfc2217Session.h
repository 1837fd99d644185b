#pragma once

#include "platform/serial/LineSettings.h"
#include "platform/serial/TelnetCodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The telnet side of a port served with the COM port option: which options we agree to, the
// requests that set the line, and what the server answered to them. Pure: it takes the server's
// commands and hands back the bytes to send; the socket is the caller's.
//
// We agree to BINARY both ways (so CR and NUL pass as data), SUPPRESS-GO-AHEAD both ways, and
// the COM port option from our side; every other option is declined. An option is answered
// only when its state changes, so two peers never bounce the same request back and forth.
class Rfc2217Session {
public:
    enum class Outcome {
        // Not every line setting has been answered yet.
        Waiting,
        // The server set the line as asked.
        Confirmed,
        // The server answered with another value, or declined the COM port option.
        Refused,
    };

    // What goes out first: our offers.
    std::vector<std::uint8_t> Greeting();
    // The requests that set speed, data bits, parity and stop bits, and no flow control. Only
    // the first four are waited for: a server need not answer a control request on a line
    // without flow or modem control signals (ser2net on a pseudo-terminal does not).
    std::vector<std::uint8_t> RequestSettings(const LineSettings& settings);
    // Takes one command of the server's; returns what to send in answer, often nothing.
    std::vector<std::uint8_t> Take(const telnet::Command& command);

    Outcome Settings() const;
    // What the server refused, for the error line: "it declined the COM port option", "it kept
    // 9600 bits per second", ...; empty unless Settings() is Refused.
    std::string Refusal() const;

private:
    struct Side {
        bool ours = false;   // we said WILL and the server agreed, or we offered
        bool theirs = false; // we said DO
    };
    std::vector<std::uint8_t> OnDo(std::uint8_t option);
    std::vector<std::uint8_t> OnDont(std::uint8_t option);
    std::vector<std::uint8_t> OnWill(std::uint8_t option);
    std::vector<std::uint8_t> OnWont(std::uint8_t option);
    void OnReply(const rfc2217::Reply& reply);
    Side& SideOf(std::uint8_t option);

    Side binary_;
    Side suppressGoAhead_;
    bool comPortOffered_ = false;
    bool comPortDeclined_ = false;

    // What was asked and what came back, by request number 1 to 4.
    std::optional<std::uint32_t> asked_[5];
    std::optional<std::uint32_t> answered_[5];
};

} // namespace platform
