// What a port name or a COM name's link text may be: a COM name, a network address, or nothing
// the program takes, with the line that says what a port name looks like.
#include "platform/serial/NetworkAddress.h"
#include "platform/serial/PortName.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

using platform::NetworkAddress;
using platform::PortName;

namespace {

using Scheme = NetworkAddress::Scheme;

// Runs one table of texts through both PortName::Parse and NetworkAddress::Parse, then checks the
// wording given for texts that are refused. Each row selects its own branch of the parameterized
// test: an empty `named` means both parsers must refuse, `named` without a scheme means a COM name
// that only PortName accepts, and a scheme means an address that both accept. The refusal test
// keeps its own list, pairing a text with the fault that Fault returns and Refusal embeds in a
// longer line.
struct NameCase {
    const char* text;
    // A COM name's number, 0 for an address or nothing.
    int com;
    // What lines call the port; empty when the text is refused.
    const char* named;
    // For an address: its parts.
    std::optional<Scheme> scheme;
    const char* host;
    std::uint16_t port;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase. The quotes make the empty text and the trailing space of "COM3 " visible in a failure.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

// Rows sit on both sides of each limit: COM255 passes and COM256 fails, port 65535 passes and
// 65536 fails. Letter case is folded for COM names ("cOm255" becomes "COM255"), but a leading zero
// is refused, as in "COM03".
const NameCase NameCases[] = {
    {"COM3", 3, "COM3", {}, "", 0},
    {"com12", 12, "COM12", {}, "", 0},
    {"cOm255", 255, "COM255", {}, "", 0},
    {"COM1", 1, "COM1", {}, "", 0},
    {"COM03", 0, "", {}, "", 0},
    {"COM0", 0, "", {}, "", 0},
    {"COM256", 0, "", {}, "", 0},
    {"COM", 0, "", {}, "", 0},
    {"COM1000", 0, "", {}, "", 0},
    {"COM-1", 0, "", {}, "", 0},
    {"COM3 ", 0, "", {}, "", 0},
    {"/dev/ttyUSB0", 0, "", {}, "", 0},
    {"", 0, "", {}, "", 0},
    {"tcp://host:4001", 0, "tcp://host:4001", Scheme::Tcp, "host", 4001},
    {"rfc2217://10.0.0.5:3001", 0, "rfc2217://10.0.0.5:3001", Scheme::Rfc2217, "10.0.0.5", 3001},
    {"tcp://[::1]:4001", 0, "tcp://[::1]:4001", Scheme::Tcp, "::1", 4001},
    {"rfc2217://[fe80::1]:1", 0, "rfc2217://[fe80::1]:1", Scheme::Rfc2217, "fe80::1", 1},
    {"tcp://line-server_2.lab:65535", 0, "tcp://line-server_2.lab:65535", Scheme::Tcp,
     "line-server_2.lab", 65535},
    {"tcp://host", 0, "", {}, "", 0},
    {"tcp://:4001", 0, "", {}, "", 0},
    {"tcp://host:", 0, "", {}, "", 0},
    {"tcp://host:0", 0, "", {}, "", 0},
    {"tcp://host:65536", 0, "", {}, "", 0},
    {"tcp://host:040001", 0, "", {}, "", 0},
    {"tcp://host:40x1", 0, "", {}, "", 0},
    {"tcp://host:-1", 0, "", {}, "", 0},
    {"tcp://host:4001/x", 0, "", {}, "", 0},
    {"tcp://user@host:4001", 0, "", {}, "", 0},
    {"tcp://ho st:4001", 0, "", {}, "", 0},
    {"tcp://::1:4001", 0, "", {}, "", 0},
    {"tcp://[]:4001", 0, "", {}, "", 0},
    {"tcp://[::g]:4001", 0, "", {}, "", 0},
    {"ftp://host:1", 0, "", {}, "", 0},
    {"rfc2217:/host:1", 0, "", {}, "", 0},
};

class PortNameCase : public ::testing::TestWithParam<NameCase> {};

TEST_P(PortNameCase, GivesWhatTheTextNames) {
    const NameCase& c = GetParam();
    const std::optional<PortName> name = PortName::Parse(c.text);
    const std::optional<NetworkAddress> address = NetworkAddress::Parse(c.text);
    if (std::string(c.named).empty()) {
        EXPECT_FALSE(name.has_value());
        EXPECT_FALSE(address.has_value());
        return;
    }
    // An assertion that ends the test here, because the lines below dereference the optional.
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->com, c.com);
    EXPECT_EQ(name->text, c.named);
    // A COM name leaves the address empty, and the address parser must refuse the same text.
    if (!c.scheme) {
        EXPECT_EQ(name->address, "");
        EXPECT_FALSE(address.has_value());
        return;
    }
    // An address is kept exactly as written, brackets included, while host and port are compared
    // as separate parts.
    EXPECT_EQ(name->address, c.text);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->scheme, *c.scheme);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->text, c.text);
}

// Cases are numbered by their place in the table, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Texts, PortNameCase, ::testing::ValuesIn(NameCases));

// A text that looks like an address is refused as an address, whatever its scheme and however
// its "://" is mistyped, saying what is wrong with it; anything else as a port name.
TEST(PortNameTest, RefusalSaysWhatAPortNameLooksLike) {
    // The 20-digit port is larger than 64 bits can hold, so it must be reported as out of range,
    // not wrapped to some other number. 040001 gets the same line although its value, 40001, lies
    // within the range.
    const std::pair<const char*, const char*> addresses[] = {
        {"tcp://host", "no port number after the host"},
        {"ftp://host:1", "\"ftp\" is not a scheme the programs know"},
        {"tcp://host:4001/x", "\"4001/x\" is not a port number"},
        {"rfc2217:/host:1", "rfc2217 is not followed by \"://\""},
        {"tcp//host:1", "tcp is not followed by \"://\""},
        {"tcp://:1", "no host before the port number"},
        {"tcp://::1:4001",
         "\"::1\" is not a host name or IP address (an IPv6 address goes in brackets: [::1])"},
        {"tcp://host:040001", "port 040001 is out of range: a port number is 1 to 65535"},
        {"tcp://host:99999999999999999999", "port 99999999999999999999 is out of range: a port "
                                            "number is 1 to 65535"},
    };
    for (const auto& [text, fault] : addresses) {
        EXPECT_TRUE(NetworkAddress::IsAddressLike(text)) << text;
        EXPECT_EQ(NetworkAddress::Fault(text), fault) << text;
        EXPECT_EQ(PortName::Refusal(text),
                  "\"" + std::string(text) + "\" is not a network address: " + fault +
                      ". Write tcp://HOST:PORT for a raw serial server port or "
                      "rfc2217://HOST:PORT for a telnet one.");
    }
    // An empty fault is the answer for a valid address.
    EXPECT_EQ(NetworkAddress::Fault("tcp://host:1"), "");
    // A bare "tcp" or "rfc2217" counts as a mistyped port name, whereas "tcp//host:1" above counts
    // as a mistyped address.
    for (const char* text : {"COM0", "COM03", "/dev/ttyUSB0", "tcp", "rfc2217"}) {
        EXPECT_FALSE(NetworkAddress::IsAddressLike(text)) << text;
        EXPECT_EQ(PortName::Refusal(text),
                  "\"" + std::string(text) +
                      "\" is not a port name: give COM1, COM2 and so on, or a network port as "
                      "tcp://HOST:PORT or rfc2217://HOST:PORT.");
    }
}

} // namespace
