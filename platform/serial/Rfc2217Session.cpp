/*
 * Keeps the state of a telnet negotiation and of four line settings, and turns each server command
 * into the bytes to send back. Greeting() records its offers as already made, so a server that
 * simply agrees gets no further answer. RequestSettings() stores what was asked by request number
 * and clears the old answers, and the replies that come through Take() fill them in again.
 * Settings() and Refusal() change nothing: they compare the two arrays and look at the declined
 * flag, so they can be called after every command.
 */
#include "platform/serial/Rfc2217Session.h"

namespace platform {
namespace {

using telnet::OptionBinary;
using telnet::OptionComPort;
using telnet::OptionSuppressGoAhead;

std::uint8_t ParityValue(LineSettings::Parity parity) {
    switch (parity) {
    case LineSettings::Parity::Odd:
        return rfc2217::ParityOdd;
    case LineSettings::Parity::Even:
        return rfc2217::ParityEven;
    case LineSettings::Parity::Mark:
        return rfc2217::ParityMark;
    case LineSettings::Parity::Space:
        return rfc2217::ParitySpace;
    case LineSettings::Parity::None:
        break;
    }
    return rfc2217::ParityNone;
}

std::uint8_t StopValue(LineSettings::StopBits stopBits) {
    switch (stopBits) {
    case LineSettings::StopBits::Two:
        return rfc2217::StopTwo;
    case LineSettings::StopBits::OneAndHalf:
        return rfc2217::StopOneAndHalf;
    case LineSettings::StopBits::One:
        break;
    }
    return rfc2217::StopOne;
}

// Indexed by request number, so slot 0 is only a filler: request 1 is the speed, request 4 the
// stop bits.
const char* const SettingNames[] = {"", "speed", "data bits", "parity", "stop bits"};

// A setting's value as a technician reads it.
std::string ValueText(int request, std::uint32_t value) {
    // The position is the value in the reply: a parity answer of 3 reads "even", a stop bits
    // answer of 3 reads "1.5". A value past the end of its table is shown as a plain number, which
    // keeps the index in bounds.
    static const char* const Parities[] = {"?", "none", "odd", "even", "mark", "space"};
    static const char* const Stops[] = {"?", "1", "2", "1.5"};
    switch (request) {
    case 3:
        return value < 6 ? Parities[value] : std::to_string(value);
    case 4:
        return value < 4 ? Stops[value] : std::to_string(value);
    default:
        return std::to_string(value);
    }
}

void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// The options agreed to in both directions. The COM port option is left out because it is agreed
// from our side only: OnDo and OnDont deal with it before asking here, while OnWill turns it down
// with DONT.
bool Agreed(std::uint8_t option) {
    return option == OptionBinary || option == OptionSuppressGoAhead;
}

} // namespace

// Gives the SUPPRESS-GO-AHEAD side for everything that is not BINARY, so a caller must have
// checked Agreed() first or pass one of those two itself.
Rfc2217Session::Side& Rfc2217Session::SideOf(std::uint8_t option) {
    return option == OptionBinary ? binary_ : suppressGoAhead_;
}

std::vector<std::uint8_t> Rfc2217Session::Greeting() {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t option : {OptionBinary, OptionSuppressGoAhead}) {
        Append(out, telnet::Negotiation(telnet::Will, option));
        Append(out, telnet::Negotiation(telnet::Do, option));
        // Marked before the server has answered. Otherwise its agreeing DO or WILL would look like
        // a change, and OnDo or OnWill would send the same offer again.
        SideOf(option) = Side{true, true};
    }
    Append(out, telnet::Negotiation(telnet::Will, OptionComPort));
    comPortOffered_ = true;
    return out;
}

std::vector<std::uint8_t> Rfc2217Session::RequestSettings(const LineSettings& settings) {
    const std::uint32_t values[5] = {0, static_cast<std::uint32_t>(settings.bitsPerSecond),
                                     static_cast<std::uint32_t>(settings.dataBits),
                                     ParityValue(settings.parity), StopValue(settings.stopBits)};
    std::vector<std::uint8_t> out;
    for (int request = 1; request <= 4; ++request) {
        asked_[request] = values[request];
        // An answer left over from an earlier request could otherwise confirm or refuse the new
        // one.
        answered_[request].reset();
        Append(out, rfc2217::Encode(static_cast<rfc2217::Request>(request), values[request]));
    }
    Append(out, rfc2217::Encode(rfc2217::Request::SetControl, rfc2217::ControlNoFlow));
    return out;
}

std::vector<std::uint8_t> Rfc2217Session::Take(const telnet::Command& command) {
    using Kind = telnet::Command::Kind;
    switch (command.kind) {
    case Kind::Do:
        return OnDo(command.option);
    case Kind::Dont:
        return OnDont(command.option);
    case Kind::Will:
        return OnWill(command.option);
    case Kind::Wont:
        return OnWont(command.option);
    case Kind::Subnegotiation:
        if (const std::optional<rfc2217::Reply> reply = rfc2217::DecodeReply(command)) {
            OnReply(*reply);
        }
        return {};
    case Kind::Other:
        break;
    }
    // NOP, GA, BRK and the like carry nothing for a download.
    return {};
}

std::vector<std::uint8_t> Rfc2217Session::OnDo(std::uint8_t option) {
    if (option == OptionComPort) {
        // Once the option is offered, the server's DO is only its agreement and needs no answer.
        if (comPortOffered_) {
            return {};
        }
        comPortOffered_ = true;
        return telnet::Negotiation(telnet::Will, option);
    }
    if (!Agreed(option)) {
        return telnet::Negotiation(telnet::Wont, option);
    }
    Side& side = SideOf(option);
    if (side.ours) {
        return {};
    }
    side.ours = true;
    return telnet::Negotiation(telnet::Will, option);
}

std::vector<std::uint8_t> Rfc2217Session::OnDont(std::uint8_t option) {
    if (option == OptionComPort) {
        // Set even when nothing was on offer, and not cleared by a later DO or by new requests:
        // from here on Settings() returns Refused.
        comPortDeclined_ = true;
        if (!comPortOffered_) {
            return {};
        }
        comPortOffered_ = false;
        return telnet::Negotiation(telnet::Wont, option);
    }
    if (!Agreed(option)) {
        return {};
    }
    Side& side = SideOf(option);
    if (!side.ours) {
        return {};
    }
    side.ours = false;
    return telnet::Negotiation(telnet::Wont, option);
}

std::vector<std::uint8_t> Rfc2217Session::OnWill(std::uint8_t option) {
    if (!Agreed(option)) {
        return telnet::Negotiation(telnet::Dont, option);
    }
    Side& side = SideOf(option);
    if (side.theirs) {
        return {};
    }
    side.theirs = true;
    return telnet::Negotiation(telnet::Do, option);
}

std::vector<std::uint8_t> Rfc2217Session::OnWont(std::uint8_t option) {
    // A WONT for an option we never accept confirms what already holds, so there is nothing to
    // answer.
    if (!Agreed(option)) {
        return {};
    }
    Side& side = SideOf(option);
    if (!side.theirs) {
        return {};
    }
    side.theirs = false;
    return telnet::Negotiation(telnet::Dont, option);
}

void Rfc2217Session::OnReply(const rfc2217::Reply& reply) {
    const auto request = static_cast<int>(reply.request);
    // Replies to other requests, the control request among them, are dropped. The range also keeps
    // the index inside the arrays.
    if (request >= 1 && request <= 4) {
        answered_[request] = reply.value;
    }
}

Rfc2217Session::Outcome Rfc2217Session::Settings() const {
    // Comes before the wait below, since a server that declined the option may never answer the
    // requests.
    if (comPortDeclined_) {
        return Outcome::Refused;
    }
    // All four answers must be in before any is compared: a wrong speed with the stop bits still
    // open is Waiting, not Refused. Before the first RequestSettings() nothing has been asked,
    // which is Waiting too.
    for (int request = 1; request <= 4; ++request) {
        if (!asked_[request] || !answered_[request]) {
            return Outcome::Waiting;
        }
    }
    for (int request = 1; request <= 4; ++request) {
        if (*answered_[request] != *asked_[request]) {
            return Outcome::Refused;
        }
    }
    return Outcome::Confirmed;
}

std::string Rfc2217Session::Refusal() const {
    if (comPortDeclined_) {
        return "the server declined the COM port option, so the line cannot be set from here";
    }
    for (int request = 1; request <= 4; ++request) {
        // The first mismatch in request order is the one told: asked for 115200 and answered 9600,
        // the text is "the server set the speed to 9600 instead of 115200".
        if (asked_[request] && answered_[request] && *answered_[request] != *asked_[request]) {
            return std::string("the server set the ") + SettingNames[request] + " to " +
                   ValueText(request, *answered_[request]) + " instead of " +
                   ValueText(request, *asked_[request]);
        }
    }
    return {};
}

} // namespace platform
