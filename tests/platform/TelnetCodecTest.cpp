// The telnet codec of network ports. Every stream is fed whole, one byte at a time and cut in two
// at every place (empty reads included), since a socket hands a peer's bytes over in any pieces:
// the data and the commands must come out the same each way.
#include "platform/serial/TelnetCodec.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace platform::telnet {

// Failures print a command as the peer sent it.
void PrintTo(const Command& command, std::ostream* out) {
    // The name is looked up by the enumerator's integer value, so this list must stay in the order
    // in which Command::Kind declares its values.
    static const char* const Kinds[] = {"WILL", "WONT", "DO", "DONT", "SB", "other"};
    *out << Kinds[static_cast<int>(command.kind)];
    // A command of this kind carries its byte in `code` and has no option, so it prints that byte
    // and leaves before the option is reached.
    if (command.kind == Command::Kind::Other) {
        *out << " " << int(command.code);
        return;
    }
    *out << " " << int(command.option);
    if (command.kind == Command::Kind::Subnegotiation) {
        *out << " [" << command.data.size() << " bytes:";
        for (std::uint8_t byte : command.data) {
            *out << " " << int(byte);
        }
        *out << (command.truncated ? "] truncated" : "]");
    }
}

} // namespace platform::telnet

namespace platform::rfc2217 {

// It stands in the namespace of Reply because GoogleTest finds PrintTo by argument-dependent
// lookup; elsewhere a failure would print the raw bytes of the struct.
void PrintTo(const Reply& reply, std::ostream* out) {
    *out << "reply " << int(reply.request) << " value " << reply.value;
}

} // namespace platform::rfc2217

namespace {

using platform::telnet::Command;
using platform::telnet::Decoder;
using namespace platform::telnet;
using Bytes = std::vector<std::uint8_t>;
using Kind = Command::Kind;

// Telnet's no-operation, break and go-ahead commands. They take no option byte, so the decoder has
// to report them as Kind::Other and treat the byte after them as ordinary data.
constexpr std::uint8_t Nop = 241, Brk = 243, Ga = 249;

// Builds the expected result for the three-byte commands (IAC, verb, option). The fields it
// doesn't set keep the defaults of Command.
Command Verb(Kind kind, std::uint8_t option) {
    Command command;
    command.kind = kind;
    command.option = option;
    return command;
}
// Expected result for an IAC followed by a byte that is neither a negotiation verb nor the start
// of a subnegotiation.
Command Other(std::uint8_t code) {
    Command command;
    command.kind = Kind::Other;
    command.code = code;
    return command;
}
// `data` is the payload as the decoder should hand it on: without the option byte, without the
// closing IAC SE, and with each doubled 255 reduced to one.
Command Sub(std::uint8_t option, Bytes data, bool truncated = false) {
    Command command;
    command.kind = Kind::Subnegotiation;
    command.option = option;
    command.data = std::move(data);
    command.truncated = truncated;
    return command;
}

// Lets a row splice generated payloads between literal bytes, which a single braced list can't do.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// `count` bytes counting up from `first`, wrapping at 256; 255 doubled as on the wire.
Bytes Counting(std::size_t count, std::uint8_t first, bool doubled) {
    // `count` is the number of values before doubling, so the result can be longer: Counting(300,
    // 1, true) runs 1 to 255, a second 255, then 0 to 44, which makes 301 bytes.
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        // The cast does the wrapping: with `first` 240 and i 16 the sum 256 becomes 0.
        const auto byte = static_cast<std::uint8_t>(first + i);
        out.push_back(byte);
        if (doubled && byte == Iac) {
            out.push_back(Iac);
        }
    }
    return out;
}

// Collects the output of all the reads of one stream. Data and commands land in separate lists, so
// their order relative to each other is not recorded, only the order within each list.
struct Decoded {
    Bytes data;
    std::vector<Command> commands;
};

// One decoder fed `stream` in reads of the given sizes, the last read taking what is left.
Decoded FeedInPieces(const Bytes& stream, const std::vector<std::size_t>& sizes) {
    // The same decoder must see all the pieces, since a command cut by a read boundary is
    // completed from the state it kept. A new one for each call keeps the splits independent.
    Decoder decoder;
    Decoded out;
    std::size_t at = 0;
    // The sizes may add up to at most the stream's length; beyond that the pointer would leave the
    // buffer and the subtraction for the last read would wrap around.
    for (std::size_t size : sizes) {
        decoder.Feed(stream.data() + at, size, out.data, out.commands);
        at += size;
    }
    // With no sizes this is the only read and takes the whole stream. After a byte-by-byte pass
    // nothing is left, so it becomes an empty read at the end.
    decoder.Feed(stream.data() + at, stream.size() - at, out.data, out.commands);
    return out;
}

// Every way of reading the stream that the tests try, each with its name for a failure.
std::vector<std::pair<std::string, std::vector<std::size_t>>> Splits(std::size_t length) {
    std::vector<std::pair<std::string, std::vector<std::size_t>>> splits;
    splits.push_back({"whole", {}});
    splits.push_back({"byte by byte", std::vector<std::size_t>(length, 1)});
    // Both ends are included, so the first read is empty at cut 0 and the last one at cut
    // `length`. A stream of 3 bytes gives 4 cuts and, with the two entries above, 6 splits.
    for (std::size_t cut = 0; cut <= length; ++cut) {
        splits.push_back({"cut at " + std::to_string(cut), {cut}});
    }
    return splits;
}

// One stream and what must come out of it, however it is split. `name` also becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
struct StreamRow {
    const char* name;
    Bytes stream;
    Bytes data;
    std::vector<Command> commands;
};

void PrintTo(const StreamRow& row, std::ostream* out) {
    *out << row.name;
}

std::vector<StreamRow> StreamRows() {
    // 300 payload values that take 301 bytes on the wire, because the 255 among them is doubled.
    const Bytes longPayload = Counting(300, 1, true);
    // The first 256 of those values, 1 to 255 and then 0, with the 255 single. The limit therefore
    // counts payload bytes after undoubling, not bytes on the wire.
    const Bytes longKept = Counting(256, 1, false);
    return {
        {"Empty", {}, {}, {}},
        {"PlainDataWithCrAndNul",
         {'A', '\r', 0, 'B', '\r', '\n', 0},
         {'A', '\r', 0, 'B', '\r', '\n', 0},
         {}},
        {"IacDoubledInData", {1, Iac, Iac, 2, Iac, Iac, Iac, Iac}, {1, Iac, 2, Iac, Iac}, {}},
        {"NegotiationInterleavedWithData",
         {'a', Iac, Will, OptionBinary, 'b', Iac, Do, OptionSuppressGoAhead, Iac, Wont,
          OptionComPort, Iac, Dont, 1, 'c'},
         {'a', 'b', 'c'},
         {Verb(Kind::Will, OptionBinary), Verb(Kind::Do, OptionSuppressGoAhead),
          Verb(Kind::Wont, OptionComPort), Verb(Kind::Dont, 1)}},
        {"NegotiationOfOption255", {Iac, Will, Iac, 'x'}, {'x'}, {Verb(Kind::Will, Iac)}},
        {"SubnegotiationAmongData",
         {'x', Iac, Sb, OptionComPort, 101, 0, 0, 0x4B, 0, Iac, Se, 'y'},
         {'x', 'y'},
         {Sub(OptionComPort, {101, 0, 0, 0x4B, 0})}},
        {"IacIacInsideSubnegotiation",
         {Iac, Sb, OptionComPort, 101, 0, 0, Iac, Iac, Iac, Iac, Iac, Se},
         {},
         {Sub(OptionComPort, {101, 0, 0, Iac, Iac})}},
        {"SeAndSbBytesWithoutIacInsideSubnegotiation",
         {Iac, Sb, 3, Se, Sb, 0, Iac, Se},
         {},
         {Sub(3, {Se, Sb, 0})}},
        {"SubnegotiationWithoutData",
         {Iac, Sb, OptionComPort, Iac, Se, 'z'},
         {'z'},
         {Sub(OptionComPort, {})}},
        {"SbDirectlyFollowedByIacIacNamesOption255",
         {Iac, Sb, Iac, Iac, 1, Iac, Iac, Iac, Se, 'k'},
         {'k'},
         {Sub(Iac, {1, Iac})}},
        {"SubnegotiationWithoutOptionIsDropped", {'a', Iac, Sb, Iac, Se, 'b'}, {'a', 'b'}, {}},
        {"OtherCommandsAmongData",
         {'a', Iac, Nop, 'b', Iac, Ga, Iac, Brk, 'c'},
         {'a', 'b', 'c'},
         {Other(Nop), Other(Ga), Other(Brk)}},
        {"IacSeWithoutSb", {'a', Iac, Se, 'b'}, {'a', 'b'}, {Other(Se)}},
        {"IacFollowedByAByteNamingNoCommand",
         {'a', Iac, 'A', 'b', Iac, 0, Iac, 239},
         {'a', 'b'},
         {Other('A'), Other(0), Other(239)}},
        {"UnclosedSubnegotiationEndedByANegotiation",
         {Iac, Sb, OptionComPort, 101, 0, Iac, Will, 3, 'z'},
         {'z'},
         {Verb(Kind::Will, 3)}},
        {"UnclosedSubnegotiationEndedByAnotherSubnegotiation",
         {Iac, Sb, OptionComPort, 101, Iac, Sb, 3, 9, Iac, Se},
         {},
         {Sub(3, {9})}},
        {"UnclosedSubnegotiationEndedByNop",
         {'p', Iac, Sb, OptionComPort, 1, 2, Iac, Nop, 'q', Iac, Iac},
         {'p', 'q', Iac},
         {Other(Nop)}},
        {"OverLongSubnegotiationKeepsItsFirstBytesAndResynchronises",
         Concat({{'a', Iac, Sb, OptionComPort}, longPayload, {Iac, Se, 'b', Iac, Iac, Iac, Do, 0}}),
         {'a', 'b', Iac},
         {Sub(OptionComPort, longKept, true), Verb(Kind::Do, 0)}},
        {"SubnegotiationOfExactlyTheLimitIsWhole",
         Concat({{Iac, Sb, 5}, Counting(MaxSubnegotiationBytes, 0, true), {Iac, Se}}),
         {},
         {Sub(5, Counting(MaxSubnegotiationBytes, 0, false))}},
        {"StreamEndingInsideACommandKeepsItsData", {'a', 'b', Iac, Sb, 44, 'c'}, {'a', 'b'}, {}},
    };
}

class TelnetStream : public ::testing::TestWithParam<StreamRow> {};

TEST_P(TelnetStream, GivesItsDataAndCommandsInEveryPieces) {
    const StreamRow& row = GetParam();
    // Each split decodes the stream afresh and is held against the same expectation, so a result
    // that depends on where the reads fall fails here.
    for (const auto& [name, sizes] : Splits(row.stream.size())) {
        // Adds the split's name to failures inside the loop; without it they would not tell which
        // cut went wrong.
        SCOPED_TRACE(name);
        const Decoded decoded = FeedInPieces(row.stream, sizes);
        EXPECT_EQ(decoded.data, row.data);
        EXPECT_EQ(decoded.commands, row.commands);
    }
}

// The generator replaces GoogleTest's running index with the row's name, so a single stream can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Rows, TelnetStream, ::testing::ValuesIn(StreamRows()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The first read ends in an IAC whose meaning is still open: a data byte 255, a verb or another
// command. The decoder must wait for the next byte before it reports anything for it.
TEST(TelnetDecoder, BareIacAtTheEndOfAReadIsCompletedByTheNext) {
    struct Row {
        Bytes next;
        Bytes data;
        std::vector<Command> commands;
    };
    // Each `next` settles the open IAC differently. The last row opens a subnegotiation and stops
    // on another IAC, so there is still no command to report.
    const std::vector<Row> rows = {
        {{Iac, 'b'}, {'a', Iac, 'b'}, {}},
        {{Will, OptionComPort}, {'a'}, {Verb(Kind::Will, OptionComPort)}},
        {{Nop, 'b'}, {'a', 'b'}, {Other(Nop)}},
        {{Sb, 3, Iac}, {'a'}, {}},
    };
    for (const Row& row : rows) {
        Decoder decoder;
        Decoded out;
        const Bytes first = {'a', Iac};
        decoder.Feed(first.data(), first.size(), out.data, out.commands);
        EXPECT_EQ(out.data, Bytes{'a'}) << "the IAC is held back, not handed on as data";
        EXPECT_TRUE(out.commands.empty());
        // An empty read with a null pointer in between must leave the pending IAC as it was.
        decoder.Feed(nullptr, 0, out.data, out.commands);
        decoder.Feed(row.next.data(), row.next.size(), out.data, out.commands);
        EXPECT_EQ(out.data, row.data);
        EXPECT_EQ(out.commands, row.commands);
    }
}

TEST(TelnetDecoder, ASubnegotiationThatNeverEndsHoldsOnlyItsLimit) {
    Decoder decoder;
    Decoded out;
    const Bytes open = {'a', Iac, Sb, OptionComPort};
    decoder.Feed(open.data(), open.size(), out.data, out.commands);
    // Four megabytes of a peer that never closes it, with doubled IACs and stray SE bytes in it.
    const Bytes chunk = Counting(64 * 1024, 0, true);
    // Every chunk ends with a complete doubled 255, so no pair is split between two reads. The SE
    // values inside follow a 239, not an IAC, and so must not close the subnegotiation.
    for (int i = 0; i < 64; ++i) {
        decoder.Feed(chunk.data(), chunk.size(), out.data, out.commands);
    }
    EXPECT_EQ(out.data, Bytes{'a'});
    EXPECT_TRUE(out.commands.empty());
    // The real end must still be recognised after the overflow: it yields one truncated command,
    // and the byte after it is data again.
    const Bytes close = {Iac, Se, 'b'};
    decoder.Feed(close.data(), close.size(), out.data, out.commands);
    EXPECT_EQ(out.data, (Bytes{'a', 'b'}));
    ASSERT_EQ(out.commands.size(), 1u);
    // What is kept is the start of the payload, not its end: the values count up from 0, where the
    // first chunk began.
    EXPECT_EQ(out.commands[0],
              Sub(OptionComPort, Counting(MaxSubnegotiationBytes, 0, false), true));
}

TEST(TelnetDecoder, EveryByteValueRoundTripsThroughAppendData) {
    const Bytes all = Counting(256, 0, false);
    Bytes wire = {'x'};
    AppendData(wire, all.data(), all.size());
    EXPECT_EQ(wire.size(), 1 + 256 + 1u) << "only 255 is doubled";
    EXPECT_EQ(wire[0], 'x') << "appends, keeps what was there";
    const Bytes expected = Concat({{'x'}, all});
    // The wire form is 258 bytes long, so the cuts include the one between the two halves of the
    // doubled 255.
    for (const auto& [name, sizes] : Splits(wire.size())) {
        SCOPED_TRACE(name);
        const Decoded decoded = FeedInPieces(wire, sizes);
        EXPECT_EQ(decoded.data, expected);
        EXPECT_TRUE(decoded.commands.empty());
    }
}

TEST(TelnetEncoder, AppendDataDoublesEvery255) {
    // Seven bytes with three 255s among them, so 10 bytes go out. CR and NUL pass unchanged, with
    // no padding added.
    const Bytes bytes = {0, Iac, 1, Iac, Iac, '\r', 0};
    Bytes out;
    AppendData(out, bytes.data(), bytes.size());
    EXPECT_EQ(out, (Bytes{0, Iac, Iac, 1, Iac, Iac, Iac, Iac, '\r', 0}));
    AppendData(out, nullptr, 0);
    EXPECT_EQ(out.size(), 10u);
}

TEST(TelnetEncoder, NegotiationAndSubnegotiation) {
    EXPECT_EQ(Negotiation(Do, OptionComPort), (Bytes{Iac, Do, 44}));
    EXPECT_EQ(Negotiation(Will, OptionBinary), (Bytes{Iac, Will, 0}));
    EXPECT_EQ(Subnegotiation(3, {}), (Bytes{Iac, Sb, 3, Iac, Se}));
    // Only 255 is doubled in the payload. The SE value goes out once, as it ends a subnegotiation
    // only right after an IAC.
    EXPECT_EQ(Subnegotiation(3, {1, Iac, Se}), (Bytes{Iac, Sb, 3, 1, Iac, Iac, Se, Iac, Se}));
    // The option byte is doubled by the same rule, otherwise option 255 would read as the start of
    // a command.
    EXPECT_EQ(Subnegotiation(Iac, {1}), (Bytes{Iac, Sb, Iac, Iac, 1, Iac, Se}));
    // What the encoder builds, the decoder reads back as the same command.
    for (const std::uint8_t option : {std::uint8_t{3}, OptionComPort, Iac}) {
        // The values 240 to 255 and then 0 to 3, so the payload holds SE, the telnet command bytes
        // and IAC itself.
        const Bytes payload = Counting(20, 240, false);
        const Bytes wire = Subnegotiation(option, payload);
        const Decoded decoded = FeedInPieces(wire, {});
        EXPECT_TRUE(decoded.data.empty());
        EXPECT_EQ(decoded.commands, std::vector<Command>{Sub(option, payload)}) << int(option);
    }
}

namespace {

using platform::rfc2217::DecodeReply;
using platform::rfc2217::Encode;
using platform::rfc2217::Reply;
using platform::rfc2217::Request;
namespace rfc2217 = platform::rfc2217;

// `wire` is the complete message with framing and doubling, not just the value's bytes.
struct EncodeRow {
    Request request;
    std::uint32_t value;
    Bytes wire;
};

} // namespace

TEST(Rfc2217, EncodesEachRequest) {
    // A baud rate takes four bytes, highest first, and the other requests one. 19200 is 0x00004B00
    // and goes out as 00 00 4B 00; 65535 is 0x0000FFFF, so its two low bytes are each doubled.
    const std::vector<EncodeRow> rows = {
        {Request::SetBaudRate, 19200, {Iac, Sb, 44, 1, 0x00, 0x00, 0x4B, 0x00, Iac, Se}},
        {Request::SetBaudRate, 115200, {Iac, Sb, 44, 1, 0x00, 0x01, 0xC2, 0x00, Iac, Se}},
        {Request::SetBaudRate, 65535, {Iac, Sb, 44, 1, 0x00, 0x00, Iac, Iac, Iac, Iac, Iac, Se}},
        {Request::SetBaudRate, 0xFF0000FF, {Iac, Sb, 44, 1, Iac, Iac, 0, 0, Iac, Iac, Iac, Se}},
        {Request::SetDataSize, 8, {Iac, Sb, 44, 2, 8, Iac, Se}},
        {Request::SetParity, rfc2217::ParityEven, {Iac, Sb, 44, 3, 3, Iac, Se}},
        {Request::SetStopSize, rfc2217::StopOne, {Iac, Sb, 44, 4, 1, Iac, Se}},
        {Request::SetControl, rfc2217::ControlNoFlow, {Iac, Sb, 44, 5, 1, Iac, Se}},
        {Request::SetControl, 255, {Iac, Sb, 44, 5, Iac, Iac, Iac, Se}},
    };
    for (const EncodeRow& row : rows) {
        EXPECT_EQ(Encode(row.request, row.value), row.wire) << int(row.request) << " " << row.value;
    }
}

TEST(Rfc2217, DecodesTheServersFiveRepliesFromTheWire) {
    struct Row {
        Bytes wire;
        Reply reply;
    };
    // A reply's code is the request's code plus 100, so 101 answers SetBaudRate, which is sent as
    // 1. The wire bytes go through the decoder first, because DecodeReply works on a payload
    // already undoubled.
    const std::vector<Row> rows = {
        {{Iac, Sb, 44, 101, 0x00, 0x00, 0x4B, 0x00, Iac, Se}, {Request::SetBaudRate, 19200}},
        {{Iac, Sb, 44, 101, Iac, Iac, 0, 0, Iac, Iac, Iac, Se}, {Request::SetBaudRate, 0xFF0000FF}},
        {{Iac, Sb, 44, 102, 8, Iac, Se}, {Request::SetDataSize, 8}},
        {{Iac, Sb, 44, 103, 1, Iac, Se}, {Request::SetParity, rfc2217::ParityNone}},
        {{Iac, Sb, 44, 104, 2, Iac, Se}, {Request::SetStopSize, rfc2217::StopTwo}},
        {{Iac, Sb, 44, 105, 1, Iac, Se}, {Request::SetControl, rfc2217::ControlNoFlow}},
        {{Iac, Sb, 44, 105, Iac, Iac, Iac, Se}, {Request::SetControl, 255}},
    };
    for (const Row& row : rows) {
        const Decoded decoded = FeedInPieces(row.wire, {});
        // Must stop the test on a wrong count, since the next line reads the first command.
        ASSERT_EQ(decoded.commands.size(), 1u);
        EXPECT_EQ(DecodeReply(decoded.commands[0]), row.reply);
    }
}

TEST(Rfc2217, RefusesWhatIsNoReply) {
    // A reply needs the right kind, option 44, a code from 101 to 105 and a value of exactly the
    // right length: four bytes for 101, one for the others. The truncated row would pass on its
    // bytes alone and is refused for its flag.
    const std::vector<std::pair<const char*, Command>> rows = {
        {"a negotiation of the option", Verb(Kind::Will, 44)},
        {"another option", Sub(3, {101, 0, 0, 0x4B, 0})},
        {"no code", Sub(44, {})},
        {"the code below the replies", Sub(44, {100, 8})},
        {"the code above the replies", Sub(44, {106, 1})},
        {"the client's own request", Sub(44, {2, 8})},
        {"a notification", Sub(44, {107, 0})},
        {"a baud rate of three bytes", Sub(44, {101, 0, 0x4B, 0})},
        {"a baud rate of five bytes", Sub(44, {101, 0, 0, 0, 0x4B, 0})},
        {"a data size without value", Sub(44, {102})},
        {"a parity of two bytes", Sub(44, {103, 1, 1})},
        {"a truncated reply", Sub(44, {105, 1}, true)},
    };
    for (const auto& [name, command] : rows) {
        EXPECT_EQ(DecodeReply(command), std::nullopt) << name;
    }
}
