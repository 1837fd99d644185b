/*
 * Splits a telnet byte stream into line data and commands with a state machine, and builds the
 * outgoing bytes, with serial port requests and replies layered on top. Feed passes the byte after
 * an IAC to AfterIac, which picks the next state, and collects a subnegotiation in a member until
 * it closes. That state lives between calls, so one Decoder serves one connection and must get its
 * reads in order. Encode wraps its payload through Subnegotiation and AppendData, while
 * DecodeReply reads a Command such as Feed emits.
 */
#include "platform/serial/TelnetCodec.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::telnet {

namespace {

Command::Kind KindOfVerb(std::uint8_t verb) {
    switch (verb) {
    case Will:
        return Command::Kind::Will;
    case Wont:
        return Command::Kind::Wont;
    case Do:
        return Command::Kind::Do;
    // Dont needs no case of its own: verb_ is only set from a byte that IsVerb accepted.
    default:
        return Command::Kind::Dont;
    }
}

Command Negotiated(std::uint8_t verb, std::uint8_t option) {
    Command command;
    command.kind = KindOfVerb(verb);
    command.option = option;
    return command;
}

Command OtherCommand(std::uint8_t code) {
    Command command;
    command.kind = Command::Kind::Other;
    command.code = code;
    return command;
}

bool IsVerb(std::uint8_t byte) {
    return byte == Will || byte == Wont || byte == Do || byte == Dont;
}

} // namespace

void Decoder::Feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& data,
                   std::vector<Command>& commands) {
    const std::uint8_t* const end = bytes + count;
    const std::uint8_t* at = bytes;
    while (at != end) {
        if (state_ == State::Data) {
            // Line data is nearly all of a download: copy the run up to the next IAC at once.
            const auto* iac = static_cast<const std::uint8_t*>(
                std::memchr(at, Iac, static_cast<std::size_t>(end - at)));
            const std::uint8_t* runEnd = iac == nullptr ? end : iac;
            data.insert(data.end(), at, runEnd);
            at = runEnd;
            if (at != end) {
                state_ = State::Iac;
                ++at;
            }
            continue;
        }
        // The other states consume exactly one byte a turn, so a read may end between any two
        // bytes.
        const std::uint8_t byte = *at++;
        switch (state_) {
        case State::Data: // taken above
            break;
        case State::Iac:
            AfterIac(byte, data, commands);
            break;
        case State::Verb:
            // The option is taken before any look at its value, so 255 here does not start a new
            // command.
            commands.push_back(Negotiated(verb_, byte));
            state_ = State::Data;
            break;
        case State::Subnegotiation:
            if (byte == Iac) {
                state_ = State::SubnegotiationIac;
            } else {
                KeepSubnegotiationByte(byte);
            }
            break;
        case State::SubnegotiationIac:
            if (byte == Iac) {
                KeepSubnegotiationByte(Iac);
                state_ = State::Subnegotiation;
            } else if (byte == Se) {
                // The flag is still false for IAC SB IAC SE, which has no option to report.
                if (subnegotiationHasOption_) {
                    commands.push_back(std::move(subnegotiation_));
                }
                // The command may have been moved from, so it is replaced rather than reused.
                subnegotiation_ = Command{};
                state_ = State::Data;
            } else {
                // Never closed: drop it, and read this IAC as the start of the next command.
                subnegotiation_ = Command{};
                // With IAC SB 44 1 IAC WILL 0, the bytes 44 and 1 are dropped and WILL 0 comes
                // out.
                AfterIac(byte, data, commands);
            }
            break;
        }
    }
}

// Every branch sets state_, so callers in either IAC state need not do so themselves.
void Decoder::AfterIac(std::uint8_t byte, std::vector<std::uint8_t>& data,
                       std::vector<Command>& commands) {
    if (byte == Iac) {
        data.push_back(Iac);
        state_ = State::Data;
    } else if (IsVerb(byte)) {
        verb_ = byte;
        state_ = State::Verb;
    } else if (byte == Sb) {
        OpenSubnegotiation();
        state_ = State::Subnegotiation;
    } else {
        commands.push_back(OtherCommand(byte));
        state_ = State::Data;
    }
}

void Decoder::OpenSubnegotiation() {
    subnegotiation_ = Command{};
    subnegotiation_.kind = Command::Kind::Subnegotiation;
    subnegotiationHasOption_ = false;
}

void Decoder::KeepSubnegotiationByte(std::uint8_t byte) {
    // A flag rather than a test of the option's value, because 0 is a valid option.
    if (!subnegotiationHasOption_) {
        subnegotiation_.option = byte;
        subnegotiationHasOption_ = true;
    } else if (subnegotiation_.data.size() < MaxSubnegotiationBytes) {
        subnegotiation_.data.push_back(byte);
    } else {
        // Reached from the 257th data byte on; exactly 256 bytes still count as complete.
        subnegotiation_.truncated = true;
    }
}

// The source must not lie inside out, since growing the vector would move it. The reservation
// covers the bytes before doubling; doubled ones may make it grow again.
void AppendData(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t count) {
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == Iac) {
            out.push_back(Iac);
        }
    }
}

// The option is not doubled, matching the decoder, which takes the byte after a verb as it is.
std::vector<std::uint8_t> Negotiation(std::uint8_t verb, std::uint8_t option) {
    return {Iac, verb, option};
}

std::vector<std::uint8_t> Subnegotiation(std::uint8_t option,
                                         const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> out{Iac, Sb};
    AppendData(out, &option, 1);
    AppendData(out, payload.data(), payload.size());
    // Each 255 above was doubled, so this single IAC before SE can only be read as the end.
    out.push_back(Iac);
    out.push_back(Se);
    return out;
}

} // namespace platform::telnet

namespace platform::rfc2217 {

namespace {

constexpr std::size_t BaudRateBytes = 4;

std::size_t ValueBytes(Request request) {
    return request == Request::SetBaudRate ? BaudRateBytes : 1;
}

} // namespace

std::vector<std::uint8_t> Encode(Request request, std::uint32_t value) {
    std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(request)};
    // Highest byte first: 115200 is 0x0001C200, so SetBaudRate gives the payload 1, 0, 1, 194, 0.
    // The test comes before the decrement, so the unsigned index stops after 0.
    for (std::size_t i = ValueBytes(request); i-- > 0;) {
        payload.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return telnet::Subnegotiation(telnet::OptionComPort, payload);
}

std::optional<Reply> DecodeReply(const telnet::Command& command) {
    if (command.kind != telnet::Command::Kind::Subnegotiation ||
        command.option != telnet::OptionComPort || command.truncated || command.data.empty()) {
        return std::nullopt;
    }
    const std::uint8_t code = command.data[0];
    // Only codes 101 to 105 pass, so the cast below yields one of the named requests.
    if (code < ServerOffset + static_cast<std::uint8_t>(Request::SetBaudRate) ||
        code > ServerOffset + static_cast<std::uint8_t>(Request::SetControl)) {
        return std::nullopt;
    }
    const auto request = static_cast<Request>(code - ServerOffset);
    // The length must match exactly: five bytes for a baud rate, two for the rest, which also
    // keeps the value within 32 bits.
    if (command.data.size() != 1 + ValueBytes(request)) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < command.data.size(); ++i) {
        // Undoes the byte order of Encode: 0, 1, 194, 0 becomes 115200.
        value = (value << 8) | command.data[i];
    }
    return Reply{request, value};
}

} // namespace platform::rfc2217
