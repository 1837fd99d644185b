/*
 * Tests how pinning turns a COM name's link from a device or adapter name into the name of the
 * socket the adapter sits in. Each table row builds a link tree and COM3; one shared test then
 * pins COM3 and compares the kind, the printed line, the link's text and what is left in the ports
 * folder. The separate fixture tests cover what one row cannot: adapters that change places,
 * pinning the whole listing, and two names for one socket. The last test checks the folder names
 * and path parsing alone.
 */
#include "platform/serial/SlotPinning.h"
#include "platform/serial/ComPortMap.h"
#include "platform/serial/PortListing.h"
#include "platform/serial/SerialLinks.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/SerialLinkTree.h"
#include "tests/support/TempDataHome.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ComPortMap;
using platform::SlotPinKind;
using platform::SlotPinning;

namespace {

// The adapters differ just in A1B2 and C3D4, the sockets in 1.2 and 1.3, so a mix-up of either
// pair shows up as a wrong string.
const std::string AdapterA = "usb-FTDI_FT232R_USB_UART_A1B2-if00-port0";
const std::string AdapterB = "usb-FTDI_FT232R_USB_UART_C3D4-if00-port0";
const std::string SocketOne = "pci-0000:00:14.0-usb-0:1.2:1.0-port0";
const std::string SocketTwo = "pci-0000:00:14.0-usb-0:1.3:1.0-port0";

// COM3 and the tree as a row sets them up, and what pinning COM3 must do.
struct PinRow {
    // Becomes the end of the test's name, as in Rows/SlotPinRow.PinsOrSaysWhyNot/AlreadyPinned, so
    // it must be unique and hold letters, digits or underscores.
    const char* name;
    // Builds the tree and COM3 from the pseudo-terminal's path; returns what COM3's link
    // must say afterwards.
    std::function<std::string(SerialLinkTree&, const std::string& pts)> make;
    SlotPinKind kind;
    // The line, with <pts> and <tree> standing for the pseudo-terminal and the tree's folder.
    std::string line;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const PinRow& row, std::ostream* os) {
    *os << row.name;
}

// readlink gives the stored text without following it, so dangling links and network addresses can
// be compared too. It writes no terminating zero, hence the explicit length. A missing link gives
// an empty string, as the NoComName row expects.
std::string LinkText(int n) {
    char buffer[4096];
    const ssize_t length = ::readlink(ComPortMap::LinkPath(n).c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// The row's line with its marks filled in: <pts> the pseudo-terminal, <tree> the tree's folder,
// <com3> COM3's link, <ports> the ports folder, <pid> this process.
std::string Filled(std::string text, const std::string& pts, const std::string& tree) {
    const std::pair<std::string, std::string> marks[] = {
        {"<pts>", pts},
        {"<tree>", tree},
        {"<com3>", ComPortMap::LinkPath(3)},
        {"<ports>", ComPortMap::PortsDir()},
        {"<pid>", std::to_string(::getpid())},
    };
    for (const auto& [mark, value] : marks) {
        // Each search starts again at the front of the text, so a value must not contain its own
        // mark or the loop would not end.
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

// The rows are made when GoogleTest registers the tests, before a fixture has its tree or
// pseudo-terminal. That is why they hold functions to run later and marks for Filled instead of
// real paths.
std::vector<PinRow> PinRows() {
    return {
        {"DeviceWithSocketAndAdapterName",
         [](SerialLinkTree& tree, const std::string& pts) {
             tree.Plug(pts, AdapterA, SocketOne);
             MapComName(3, pts);
             return tree.SocketPath(SocketOne);
         },
         SlotPinKind::Pinned, "COM3: pinned to slot " + SocketOne + " (adapter " + AdapterA + ")"},
        {"ByIdNameOfAnAdapterInASocket",
         [](SerialLinkTree& tree, const std::string& pts) {
             // COM3 goes through the by-id link here, yet must end up with the same text and line
             // as when it named the device directly.
             tree.Plug(pts, AdapterA, SocketOne);
             MapComName(3, tree.Folder() + "/by-id/" + AdapterA);
             return tree.SocketPath(SocketOne);
         },
         SlotPinKind::Pinned, "COM3: pinned to slot " + SocketOne + " (adapter " + AdapterA + ")"},
        {"AdapterWithoutByIdName",
         [](SerialLinkTree& tree, const std::string& pts) {
             // The line names this adapter by its device path, where the rows above show the by-id
             // name.
             tree.Plug(pts, "", SocketOne);
             MapComName(3, pts);
             return tree.SocketPath(SocketOne);
         },
         SlotPinKind::Pinned, "COM3: pinned to slot " + SocketOne + " (adapter <pts>)"},
        {"AlreadyPinned",
         [](SerialLinkTree& tree, const std::string& pts) {
             tree.Plug(pts, AdapterA, SocketOne);
             MapComName(3, tree.SocketPath(SocketOne));
             return tree.SocketPath(SocketOne);
         },
         SlotPinKind::AlreadyPinned,
         "COM3: already pinned to slot " + SocketOne + " (adapter " + AdapterA + ")"},
        {"PinnedToAnEmptySocket",
         [](SerialLinkTree& tree, const std::string&) {
             // Nothing is plugged in, so the link dangles. It still counts as pinned, because it
             // names a socket and not an adapter.
             MapComName(3, tree.SocketPath(SocketOne));
             return tree.SocketPath(SocketOne);
         },
         SlotPinKind::AlreadyPinned,
         "COM3: already pinned to slot " + SocketOne + " (socket empty)"},
        {"DeviceWithoutSocketName",
         [](SerialLinkTree& tree, const std::string& pts) {
             // The device is present but has no by-path link to pin to, so COM3 must keep the
             // device path.
             tree.Plug(pts, AdapterA, "");
             MapComName(3, pts);
             return pts;
         },
         SlotPinKind::NoSlot, "COM3: not pinned: no <tree>/by-path link for <pts>"},
        {"NetworkPort",
         [](SerialLinkTree&, const std::string&) {
             MapComName(3, "rfc2217://bench7:3001");
             return std::string("rfc2217://bench7:3001");
         },
         SlotPinKind::NetworkPort,
         "COM3: not pinned: rfc2217://bench7:3001 is a network port, which has no slot"},
        {"AdapterUnplugged",
         [](SerialLinkTree& tree, const std::string&) {
             // This link dangles too, but it names an adapter: with the adapter absent, nothing
             // tells which socket is meant, so the link must stay as it is.
             MapComName(3, tree.Folder() + "/by-id/" + AdapterB);
             return tree.Folder() + "/by-id/" + AdapterB;
         },
         SlotPinKind::AdapterAbsent,
         "COM3: not pinned: its adapter <tree>/by-id/" + AdapterB +
             " is not plugged in; plug it into its socket and pin again"},
        {"NoComName", [](SerialLinkTree&, const std::string&) { return std::string(); },
         SlotPinKind::NoComName, "COM3: not pinned: no such COM name (<com3>)"},
        {"StrayFolderWhereTheNewLinkIsMade",
         [](SerialLinkTree& tree, const std::string& pts) {
             tree.Plug(pts, AdapterA, SocketOne);
             MapComName(3, pts);
             // The folder sits at the very name the row's message says cannot be created. The
             // process id matches because Pin runs in this process, and the inner folder means
             // that neither unlink nor rmdir can clear the name.
             const QString stray = QString::fromStdString(ComPortMap::PortsDir()) + "/.COM3.pin-" +
                                   QString::number(::getpid());
             QDir().mkpath(stray + "/inside");
             return pts;
         },
         SlotPinKind::Failed, "COM3: not pinned: cannot create <ports>/.COM3.pin-<pid>: "},
    };
}

class SlotPinRow : public ::testing::TestWithParam<PinRow> {
protected:
    // A new fixture object is made for each row. Members are built in this order and destroyed in
    // reverse, so the tree goes before the data home.
    TempDataHome home;
    SerialLinkTree tree;
    PtyPair pty;
};

TEST_P(SlotPinRow, PinsOrSaysWhyNot) {
    const PinRow& row = GetParam();
    // Must run before Pin: it sets up COM3 and the tree that Pin then reads.
    const std::string expectedLink = row.make(tree, pty.DevicePath());
    const platform::SlotPin pin = SlotPinning::Pin(3);
    EXPECT_EQ(pin.kind, row.kind);
    // A name that was pinned already counts as success; the other kinds do not.
    EXPECT_EQ(pin.Ok(), row.kind == SlotPinKind::Pinned || row.kind == SlotPinKind::AlreadyPinned);
    const std::string line = Filled(row.line, pty.DevicePath(), tree.Folder());
    if (row.kind == SlotPinKind::Failed) {
        // The cause follows in the system's words.
        EXPECT_EQ(pin.Line().substr(0, line.size()), line);
    } else {
        EXPECT_EQ(pin.Line(), line);
    }
    EXPECT_EQ(LinkText(3), expectedLink) << "COM3's link afterwards";
    // Only the COM name itself is left in the ports folder, whatever happened.
    const QStringList left =
        QDir(QString::fromStdString(ComPortMap::PortsDir()))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // QDir skips dot files without Hidden and broken links without System, so both flags are
    // needed to see leftovers. The Failed row is let off because it planted a .COM3 folder itself.
    for (const QString& entry : left) {
        EXPECT_TRUE(entry == "COM3" ||
                    (row.kind == SlotPinKind::Failed && entry.startsWith(".COM3")))
            << entry.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SlotPinRow, ::testing::ValuesIn(PinRows()),
                         [](const auto& info) { return std::string(info.param.name); });

class SlotPinningTest : public ::testing::Test {
protected:
    TempDataHome home;
    SerialLinkTree tree;
    PtyPair a, b;
};

// Pinned, a COM name follows the socket: the port listing opens whatever adapter is in it now,
// and an empty socket is an absent adapter.
TEST_F(SlotPinningTest, APinnedNameFollowsTheSocketNotTheAdapter) {
    tree.Plug(a.DevicePath(), AdapterA, SocketOne);
    tree.Plug(b.DevicePath(), AdapterB, SocketTwo);
    // Starts from adapter A's name, so that Pin has to find the socket through the adapter.
    MapComName(3, tree.Folder() + "/by-id/" + AdapterA);
    ASSERT_EQ(SlotPinning::Pin(3).kind, SlotPinKind::Pinned);
    EXPECT_EQ(ComPortMap::TargetFor(3), tree.SocketPath(SocketOne));

    // Asks again at each use, so each check sees the tree as it is at that moment.
    const auto listed = [](int n) { return platform::PortListing::One(n); };
    EXPECT_EQ(listed(3).state, platform::PortState::Free);
    EXPECT_EQ(listed(3).target, tree.SocketPath(SocketOne));

    // The adapters change places: COM3 is now B, in socket one.
    tree.Unplug(SocketOne);
    tree.Unplug(SocketTwo);
    // With both sockets empty the pinned link dangles, and the problem text must name the socket's
    // path.
    EXPECT_EQ(listed(3).state, platform::PortState::Missing) << listed(3).problem;
    EXPECT_NE(listed(3).problem.find(tree.SocketPath(SocketOne)), std::string::npos)
        << listed(3).problem;
    tree.Plug(b.DevicePath(), AdapterB, SocketOne);
    tree.Plug(a.DevicePath(), AdapterA, SocketTwo);
    EXPECT_EQ(listed(3).state, platform::PortState::Free);
    // Follows the whole chain from COM3 through the by-path link to the device. It must end at B,
    // although COM3 was not pinned again after the swap.
    EXPECT_EQ(QFileInfo(QString::fromStdString(ComPortMap::LinkPath(3))).canonicalFilePath(),
              QString::fromStdString(b.DevicePath()));
    // The adapter in the line is the one plugged in now, not the one present when COM3 was pinned.
    EXPECT_EQ(SlotPinning::Pin(3).Line(),
              "COM3: already pinned to slot " + SocketOne + " (adapter " + AdapterB + ")");
}

// Pinning every listed port: names first given to new adapters, then each pinned where it can
// be, the others left as they were; COM names above the listing are not touched.
TEST_F(SlotPinningTest, PinListedTakesEveryListedComName) {
    PtyPair c;
    tree.Plug(a.DevicePath(), AdapterA, SocketOne);
    tree.Plug(b.DevicePath(), AdapterB, "");
    MapComName(1, a.DevicePath());
    MapComName(2, b.DevicePath());
    MapComName(5, "tcp://127.0.0.1:4001");
    // This device gets a socket below, so COM17 could be pinned. Finding its link unchanged at the
    // end shows that it was passed over, not that it had no slot.
    MapComName(17, c.DevicePath());
    tree.Plug(c.DevicePath(), "", SocketTwo);

    const std::vector<platform::SlotPin> pins = SlotPinning::PinListed();
    // Has to be an ASSERT: the checks below index three elements. A count of 3 also shows that the
    // device behind COM17 was not listed under a second, lower number.
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_EQ(pins[0].port, 1);
    EXPECT_EQ(pins[0].kind, SlotPinKind::Pinned);
    EXPECT_EQ(pins[1].port, 2);
    EXPECT_EQ(pins[1].kind, SlotPinKind::NoSlot);
    EXPECT_EQ(pins[2].port, 5);
    EXPECT_EQ(pins[2].kind, SlotPinKind::NetworkPort);
    EXPECT_EQ(LinkText(1), tree.SocketPath(SocketOne));
    EXPECT_EQ(LinkText(2), b.DevicePath());
    EXPECT_EQ(LinkText(17), c.DevicePath());
}

// udev names a socket in two forms on newer systems; the choice between them is always the same.
TEST_F(SlotPinningTest, OfTwoNamesForOneSocketTheFirstByName) {
    // The two names first differ after "usb", where SocketOne has '-' and this one 'v'. '-' sorts
    // first, so SocketOne must win. This name is plugged first, so a choice by order of creation
    // would fail the test.
    const std::string newer = "pci-0000:00:14.0-usbv2-0:1.2:1.0-port0";
    tree.Plug(a.DevicePath(), AdapterA, newer);
    tree.Plug(a.DevicePath(), "", SocketOne);
    MapComName(3, a.DevicePath());
    EXPECT_EQ(SlotPinning::Pin(3).slot, SocketOne);
}

// Without a tree of the test's own, the names are the system's.
TEST(SerialLinksTest, TheFolderIsTheSystemsUnlessNamed) {
    ScopedVariable unset(platform::SerialLinks::FolderVariable, std::nullopt);
    EXPECT_EQ(platform::SerialLinks::ByIdFolder(), "/dev/serial/by-id");
    EXPECT_EQ(platform::SerialLinks::ByPathFolder(), "/dev/serial/by-path");
    // The trailing slash is deliberate input: the folder below must come out with a single slash
    // before by-path.
    ScopedVariable named(platform::SerialLinks::FolderVariable, "/var/tmp/links/");
    EXPECT_EQ(platform::SerialLinks::ByPathFolder(), "/var/tmp/links/by-path");
    EXPECT_EQ(platform::SerialLinks::SlotNamed("/var/tmp/links/by-path/" + SocketOne), SocketOne);
    EXPECT_EQ(platform::SerialLinks::SlotNamed("/var/tmp/links/by-id/" + AdapterA), "");
    // This path also ends in a socket's name, but lies one folder too deep: a slot's link has to
    // be directly inside by-path.
    EXPECT_EQ(platform::SerialLinks::SlotNamed("/var/tmp/links/by-path/sub/" + SocketOne), "");
    EXPECT_TRUE(platform::SerialLinks::IsByIdLink("/var/tmp/links/by-id/" + AdapterA));
}

} // namespace
