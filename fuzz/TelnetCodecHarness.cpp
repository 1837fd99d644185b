// The telnet codec of network ports, fed as a socket hands a peer's bytes over: in pieces of any
// size, empty reads included.
//
// Input: a count byte c, then c % 32 piece sizes, then the stream. The stream is fed in pieces of
// those sizes in turn (a size of 0 is an empty read followed by a one-byte read); with no sizes,
// byte by byte.
//
// Checked:
// - the data and the commands are exactly those of a second decoder fed the whole stream at once:
//   how the reads fall never changes what the line carries;
// - no more data comes out than went in, no subnegotiation holds more than its limit, and only a
//   full one is marked truncated;
// - a COM-PORT-OPTION reply read from a command is that command's bytes: the encoder, given the
//   reply's request and value, builds the same bytes but for the code;
// - the stream as data (AppendData) fed in the same pieces gives back exactly the stream and no
//   command.
#include "fuzz/Harnesses.h"
#include "platform/serial/TelnetCodec.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::telnet::Command;
using platform::telnet::Decoder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t MaxPieceSizes = 32;

struct Decoded {
    Bytes data;
    std::vector<Command> commands;
};

Decoded FeedInPieces(const Bytes& stream, const Bytes& sizes) {
    Decoder decoder;
    Decoded out;
    std::size_t at = 0;
    for (std::size_t step = 0; at < stream.size(); ++step) {
        std::size_t size = sizes.empty() ? 1 : sizes[step % sizes.size()];
        if (size == 0) {
            decoder.Feed(stream.data() + at, 0, out.data, out.commands);
            size = 1;
        }
        size = std::min(size, stream.size() - at);
        decoder.Feed(stream.data() + at, size, out.data, out.commands);
        at += size;
    }
    return out;
}

std::string CheckReply(const Command& command) {
    const auto reply = platform::rfc2217::DecodeReply(command);
    if (!reply) {
        return {};
    }
    Decoder decoder;
    Decoded encoded;
    const Bytes wire = platform::rfc2217::Encode(reply->request, reply->value);
    decoder.Feed(wire.data(), wire.size(), encoded.data, encoded.commands);
    if (!encoded.data.empty() || encoded.commands.size() != 1) {
        return "an encoded request that does not read back as one command";
    }
    Command request = encoded.commands[0];
    if (request.data.empty()) {
        return "an encoded request without its code";
    }
    request.data[0] = static_cast<std::uint8_t>(request.data[0] + platform::rfc2217::ServerOffset);
    if (request != command) {
        return "a reply whose request and value do not give back its bytes";
    }
    return {};
}

} // namespace

std::string CheckTelnetCodec(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return {};
    }
    const std::size_t count = std::min<std::size_t>(data[0] % MaxPieceSizes, size - 1);
    const Bytes sizes(data + 1, data + 1 + count);
    const Bytes stream(data + 1 + count, data + size);

    Decoded whole;
    Decoder wholeDecoder;
    wholeDecoder.Feed(stream.data(), stream.size(), whole.data, whole.commands);
    const Decoded pieces = FeedInPieces(stream, sizes);
    if (pieces.data != whole.data) {
        return "the data depends on how the reads fall";
    }
    if (pieces.commands != whole.commands) {
        return "the commands depend on how the reads fall";
    }
    if (whole.data.size() > stream.size()) {
        return "more data out than bytes in";
    }
    for (const Command& command : whole.commands) {
        if (command.data.size() > platform::telnet::MaxSubnegotiationBytes) {
            return "a subnegotiation of " + std::to_string(command.data.size()) + " bytes";
        }
        if (command.truncated && command.data.size() != platform::telnet::MaxSubnegotiationBytes) {
            return "a truncated subnegotiation that is not full";
        }
        if (command.kind != Command::Kind::Subnegotiation && !command.data.empty()) {
            return "data on a command that is no subnegotiation";
        }
        if (std::string broken = CheckReply(command); !broken.empty()) {
            return broken;
        }
    }

    Bytes wire;
    platform::telnet::AppendData(wire, stream.data(), stream.size());
    const Decoded roundTrip = FeedInPieces(wire, sizes);
    if (roundTrip.data != stream || !roundTrip.commands.empty()) {
        return "data sent through AppendData does not come back as it was";
    }
    return {};
}
