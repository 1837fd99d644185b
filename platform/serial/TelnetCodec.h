#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The telnet layer of a network serial port (RFC 854 framing, RFC 2217 COM-PORT-OPTION): bytes in,
// data bytes and commands out, and the bytes of what we send. No sockets and no clock: the port
// that owns the connection feeds each read in and writes what these functions build.
//
// Everything fed to the decoder comes from the network and may be hostile. What it does with
// input that does not follow the protocol:
// - Data bytes outside a command are never lost or altered; a CR is just a byte (both ends run
//   BINARY, so there is no CR NUL or CR LF to undo).
// - IAC followed by a byte that is neither IAC, a verb (WILL, WONT, DO, DONT) nor SB, whether a
//   known command (NOP, GA, BRK, ...), an SE with no SB open, or a value below 240 that names no
//   command, is a two-byte command: it comes out as Kind::Other with that byte as its code, and
//   neither byte counts as data. The peer marked it as a command; handing an invented 255 on as
//   line data would corrupt the download.
// - IAC <verb> <option> takes any option byte, 255 included.
// - Between IAC SB and IAC SE the bytes are undoubled first (IAC IAC -> 255); the first of them is
//   the option, the rest its data. So IAC SB IAC IAC ... names option 255, and IAC SB IAC SE,
//   which names no option, is dropped without a command.
// - A subnegotiation keeps at most MaxSubnegotiationBytes of data; the rest is dropped while the
//   decoder keeps looking for IAC SE, where the stream is back in step. Such a command comes out
//   with its first MaxSubnegotiationBytes and `truncated` set.
// - IAC followed by anything but IAC or SE inside a subnegotiation means the peer never closed it:
//   the open subnegotiation is dropped and the IAC starts a command of its own, so a peer that
//   forgot an IAC SE loses one command rather than the rest of the line.
// Memory stays bounded whatever arrives: the decoder holds at most one subnegotiation's capped
// data between calls, a call adds no more data bytes than it was fed, and no command holds more
// than MaxSubnegotiationBytes.
namespace platform::telnet {

constexpr std::uint8_t Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
constexpr std::uint8_t OptionBinary = 0, OptionSuppressGoAhead = 3, OptionComPort = 44;

// The data a subnegotiation keeps. The COM-PORT-OPTION's replies carry at most five bytes; this
// leaves room for a server's signature text.
constexpr std::size_t MaxSubnegotiationBytes = 256;

// One telnet command taken out of the stream.
struct Command {
    enum class Kind { Will, Wont, Do, Dont, Subnegotiation, Other };
    Kind kind = Kind::Other;
    std::uint8_t option = 0; // Will, Wont, Do, Dont, Subnegotiation
    std::uint8_t code = 0;   // Other: the command byte (NOP 241, GA 249, BRK 243, ...)
    // Subnegotiation: its bytes, IAC IAC undoubled, without IAC SB <option> and IAC SE.
    std::vector<std::uint8_t> data;
    // Subnegotiation: the peer sent more than MaxSubnegotiationBytes; data holds the first of them.
    bool truncated = false;

    bool operator==(const Command&) const = default;
};

// Splits what a telnet peer sends into the line's data bytes and its commands. Keeps its state
// between calls: a command or an IAC split across reads is completed by the next call.
class Decoder {
public:
    // Appends the data bytes (IAC IAC -> one 255) to `data` and the commands to `commands`, each in
    // the order they came.
    void Feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& data,
              std::vector<Command>& commands);

private:
    enum class State {
        Data,              // line data
        Iac,               // after IAC
        Verb,              // after IAC <verb>, waiting for the option
        Subnegotiation,    // inside IAC SB ...
        SubnegotiationIac, // after an IAC inside a subnegotiation
    };

    // The byte after an IAC outside a subnegotiation.
    void AfterIac(std::uint8_t byte, std::vector<std::uint8_t>& data,
                  std::vector<Command>& commands);
    // One undoubled byte of the open subnegotiation: its option first, then its data.
    void KeepSubnegotiationByte(std::uint8_t byte);
    void OpenSubnegotiation();

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    bool subnegotiationHasOption_ = false;
    Command subnegotiation_;
};

// Appends `count` data bytes to `out`, each 255 doubled.
void AppendData(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t count);
// IAC <verb> <option>; verb is Will, Wont, Do or Dont.
std::vector<std::uint8_t> Negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB <option> <payload, 255 doubled> IAC SE. An option of 255 is doubled as well, as the
// decoder reads it.
std::vector<std::uint8_t> Subnegotiation(std::uint8_t option,
                                         const std::vector<std::uint8_t>& payload);

} // namespace platform::telnet

namespace platform::rfc2217 {

// The client's COM-PORT-OPTION commands; the server answers with the same number plus ServerOffset.
enum class Request : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5
};
constexpr std::uint8_t ServerOffset = 100;
// Parity and stop size values as the option numbers them.
constexpr std::uint8_t ParityNone = 1, ParityOdd = 2, ParityEven = 3, ParityMark = 4,
                       ParitySpace = 5;
constexpr std::uint8_t StopOne = 1, StopTwo = 2, StopOneAndHalf = 3;
constexpr std::uint8_t ControlNoFlow = 1;

// The whole IAC SB 44 ... IAC SE for a request; the baud rate is 4 bytes in network order, the
// others one byte (the value's low byte: every value the option defines for them fits in one).
std::vector<std::uint8_t> Encode(Request request, std::uint32_t value);

// A server's answer to one of the requests above, decoded from a Subnegotiation command of
// OptionComPort; none for anything else (other codes, wrong lengths, a truncated command: ignored
// by the caller).
struct Reply {
    Request request;
    std::uint32_t value;

    bool operator==(const Reply&) const = default;
};
std::optional<Reply> DecodeReply(const telnet::Command& command);

} // namespace platform::rfc2217
