// The telnet side of an RFC 2217 port: what we offer, what each of the server's requests gets in
// answer (each option answered only when its state changes, so no request bounces between the two
// ends), and how the server's replies to the line settings decide the open.
#include "platform/serial/Rfc2217Session.h"
#include "tests/platform/DownloadLine.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using platform::LineSettings;
using platform::Rfc2217Session;
using Outcome = Rfc2217Session::Outcome;
using Kind = platform::telnet::Command::Kind;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t Binary = 0, Echo = 1, Sga = 3, ComPort = 44;
constexpr std::uint8_t Nop = 241;

platform::telnet::Command Verb(Kind kind, std::uint8_t option) {
    platform::telnet::Command command;
    command.kind = kind;
    command.option = option;
    return command;
}

// A COM port subnegotiation from the server: its code and data.
platform::telnet::Command Sub(Bytes data) {
    platform::telnet::Command command;
    command.kind = Kind::Subnegotiation;
    command.option = ComPort;
    command.data = std::move(data);
    return command;
}

platform::telnet::Command Other(std::uint8_t code) {
    platform::telnet::Command command;
    command.kind = Kind::Other;
    command.code = code;
    return command;
}

// The server's replies confirming DownloadLine(), by request.
const Bytes SpeedReply = {101, 0x00, 0x00, 0x4B, 0x00};
const Bytes DataBitsReply = {102, 8};
const Bytes ParityReply = {103, 1};
const Bytes StopBitsReply = {104, 1};

TEST(Rfc2217SessionTest, GreetingOffersBinaryAndSuppressGoAheadBothWaysAndTheComPortOption) {
    Rfc2217Session session;
    EXPECT_EQ(session.Greeting(),
              (Bytes{255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3, 255, 251, 44}));
}

TEST(Rfc2217SessionTest, SettingsAreRequestedInTheOptionsEncoding) {
    Rfc2217Session session;
    session.Greeting();
    LineSettings settings;
    settings.bitsPerSecond = 115200;
    settings.parity = LineSettings::Parity::Odd;
    settings.dataBits = 7;
    settings.stopBits = LineSettings::StopBits::Two;
    EXPECT_EQ(session.RequestSettings(settings),
              (Bytes{255, 250, 44, 1, 0x00, 0x01, 0xC2, 0x00, 255, 240, // speed
                     255, 250, 44, 2, 7, 255, 240,                      // data bits
                     255, 250, 44, 3, 2, 255, 240,                      // parity odd
                     255, 250, 44, 4, 2, 255, 240,                      // two stop bits
                     255, 250, 44, 5, 1, 255, 240}));                   // no flow control
}

// One server command after the greeting, or a few in a row, and what each gets in answer.
struct Exchange {
    const char* name;
    std::vector<platform::telnet::Command> commands;
    std::vector<Bytes> answers;
};

void PrintTo(const Exchange& e, std::ostream* out) {
    *out << e.name;
}

const std::vector<Exchange>& Exchanges() {
    static const std::vector<Exchange> exchanges = {
        {"AgreedOptionsGetNothing",
         {Verb(Kind::Do, Binary), Verb(Kind::Will, Binary), Verb(Kind::Do, Sga),
          Verb(Kind::Will, Sga), Verb(Kind::Do, ComPort)},
         {{}, {}, {}, {}, {}}},
        {"EchoIsDeclinedEachWay",
         {Verb(Kind::Do, Echo), Verb(Kind::Will, Echo)},
         {{255, 252, Echo}, {255, 254, Echo}}},
        {"DeclinedOptionsTurnedOffGetNothing",
         {Verb(Kind::Dont, Echo), Verb(Kind::Wont, Echo)},
         {{}, {}}},
        {"DontBinaryIsAnsweredOnce",
         {Verb(Kind::Dont, Binary), Verb(Kind::Dont, Binary)},
         {{255, 252, Binary}, {}}},
        {"WontSuppressGoAheadIsAnsweredOnce",
         {Verb(Kind::Wont, Sga), Verb(Kind::Wont, Sga)},
         {{255, 254, Sga}, {}}},
        {"BinaryTurnedOffCanBeAgreedAgain",
         {Verb(Kind::Dont, Binary), Verb(Kind::Do, Binary), Verb(Kind::Do, Binary),
          Verb(Kind::Wont, Binary), Verb(Kind::Will, Binary), Verb(Kind::Will, Binary)},
         {{255, 252, Binary}, {255, 251, Binary}, {}, {255, 254, Binary}, {255, 253, Binary}, {}}},
        {"DontComPortIsAnsweredOnce",
         {Verb(Kind::Dont, ComPort), Verb(Kind::Dont, ComPort)},
         {{255, 252, ComPort}, {}}},
        {"ComPortAskedAgainAfterItWasRefusedIsOffered",
         {Verb(Kind::Dont, ComPort), Verb(Kind::Do, ComPort), Verb(Kind::Do, ComPort)},
         {{255, 252, ComPort}, {255, 251, ComPort}, {}}},
        {"OtherCommandsGetNothing",
         {Other(Nop), Other(249), Sub({106, 0x60}), Sub({107, 0x30})},
         {{}, {}, {}, {}}},
    };
    return exchanges;
}

class SessionExchange : public ::testing::TestWithParam<Exchange> {};

TEST_P(SessionExchange, EachCommandGetsItsAnswer) {
    const Exchange& e = GetParam();
    ASSERT_EQ(e.commands.size(), e.answers.size());
    Rfc2217Session session;
    session.Greeting();
    for (std::size_t i = 0; i < e.commands.size(); ++i) {
        EXPECT_EQ(session.Take(e.commands[i]), e.answers[i]) << "command " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, SessionExchange, ::testing::ValuesIn(Exchanges()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rfc2217SessionTest, SettingsWaitForAllFourRepliesInAnyOrder) {
    const std::vector<Bytes> replies = {StopBitsReply, SpeedReply, ParityReply, DataBitsReply};
    Rfc2217Session session;
    session.Greeting();
    EXPECT_EQ(session.Settings(), Outcome::Waiting);
    session.RequestSettings(DownloadLine());
    for (const Bytes& reply : replies) {
        EXPECT_EQ(session.Settings(), Outcome::Waiting);
        EXPECT_EQ(session.Take(Sub(reply)), Bytes{});
    }
    EXPECT_EQ(session.Settings(), Outcome::Confirmed);
    EXPECT_EQ(session.Refusal(), "");
}

// Replies to the flow control request and the server's notifications of line and modem state
// decide nothing, before the four replies or after.
TEST(Rfc2217SessionTest, ControlRepliesAndNotificationsChangeNothing) {
    const std::vector<Bytes> others = {{105, 1}, {106, 0x60}, {107, 0xB0}, {105, 3}, {101, 0, 0}};
    Rfc2217Session session;
    session.Greeting();
    session.RequestSettings(DownloadLine());
    for (const Bytes& reply : {SpeedReply, DataBitsReply, ParityReply}) {
        session.Take(Sub(reply));
    }
    for (const Bytes& other : others) {
        EXPECT_EQ(session.Take(Sub(other)), Bytes{});
        EXPECT_EQ(session.Settings(), Outcome::Waiting);
    }
    session.Take(Sub(StopBitsReply));
    for (const Bytes& other : others) {
        EXPECT_EQ(session.Take(Sub(other)), Bytes{});
        EXPECT_EQ(session.Settings(), Outcome::Confirmed);
    }
}

// One reply with another value than asked; the line names the setting and both values.
struct Differing {
    const char* name;
    Bytes reply;
    const char* refusal;
};

void PrintTo(const Differing& d, std::ostream* out) {
    *out << d.name;
}

const Differing DifferingReplies[] = {
    {"Speed", {101, 0x00, 0x00, 0x25, 0x80}, "the server set the speed to 9600 instead of 19200"},
    {"DataBits", {102, 7}, "the server set the data bits to 7 instead of 8"},
    {"Parity", {103, 3}, "the server set the parity to even instead of none"},
    {"ParityUnknown", {103, 9}, "the server set the parity to 9 instead of none"},
    {"StopBits", {104, 3}, "the server set the stop bits to 1.5 instead of 1"},
};

class SessionDiffering : public ::testing::TestWithParam<Differing> {};

TEST_P(SessionDiffering, IsRefusedWithTheSettingAndBothValues) {
    const Differing& d = GetParam();
    Rfc2217Session session;
    session.Greeting();
    session.RequestSettings(DownloadLine());
    std::vector<Bytes> replies = {SpeedReply, DataBitsReply, ParityReply, StopBitsReply};
    replies[d.reply[0] - 101] = d.reply;
    // The differing reply first: the outcome still waits for the other three.
    std::swap(replies[0], replies[d.reply[0] - 101]);
    for (const Bytes& reply : replies) {
        EXPECT_EQ(session.Settings(), Outcome::Waiting);
        session.Take(Sub(reply));
    }
    EXPECT_EQ(session.Settings(), Outcome::Refused);
    EXPECT_EQ(session.Refusal(), d.refusal);
}

INSTANTIATE_TEST_SUITE_P(Replies, SessionDiffering, ::testing::ValuesIn(DifferingReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that will not let the line be set refuses at once, whatever it has answered.
TEST(Rfc2217SessionTest, DontComPortRefusesTheSettings) {
    Rfc2217Session session;
    session.Greeting();
    session.RequestSettings(DownloadLine());
    session.Take(Sub(SpeedReply));
    session.Take(Verb(Kind::Dont, ComPort));
    EXPECT_EQ(session.Settings(), Outcome::Refused);
    EXPECT_EQ(session.Refusal(),
              "the server declined the COM port option, so the line cannot be set from here");
}

// Settings asked again start over: the replies to the first request no longer count.
TEST(Rfc2217SessionTest, NewSettingsWaitForNewReplies) {
    Rfc2217Session session;
    session.Greeting();
    session.RequestSettings(DownloadLine());
    for (const Bytes& reply : {SpeedReply, DataBitsReply, ParityReply, StopBitsReply}) {
        session.Take(Sub(reply));
    }
    ASSERT_EQ(session.Settings(), Outcome::Confirmed);
    session.RequestSettings(DownloadLine());
    EXPECT_EQ(session.Settings(), Outcome::Waiting);
}

} // namespace
