// The station's Pin slots button over a /dev/serial of the test's own: each tile's COM name
// pinned to the socket its adapter is in, the lines in the message list, the slot on the tile.
#include "tests/station/StationFixture.h"

#include "tests/support/PtyPair.h"
#include "tests/support/SerialLinkTree.h"

#include <QLabel>
#include <QPushButton>

namespace {

const QString AdapterA = "usb-FTDI_FT232R_USB_UART_A1B2-if00-port0";
const QString SocketOne = "pci-0000:00:14.0-usb-0:1.2:1.0-port0";

TEST_F(StationFixture, PinSlotsPinsEveryTileAndShowsItsSlot) {
    SerialLinkTree tree;
    PtyPair inSocket;
    PtyPair withoutSocket;
    tree.Plug(inSocket.DevicePath(), AdapterA.toStdString(), SocketOne.toStdString());
    inSocket.MapAs(1);
    withoutSocket.MapAs(2);
    auto& w = Open();
    ASSERT_EQ(w.Ports(), (std::vector<int>{1, 2}));
    EXPECT_EQ(w.Tile(1)->SlotText(), "") << "not pinned yet";
    EXPECT_EQ(w.Tile(1)->DeviceText(), "FTDI FT232R USB UART A1B2");

    w.findChild<QPushButton*>("pinSlots")->click();
    const QStringList messages = w.Messages();
    EXPECT_TRUE(
        messages.contains("COM1: pinned to slot " + SocketOne + " (adapter " + AdapterA + ")"))
        << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.contains(QString::fromStdString("COM2: not pinned: no " + tree.Folder() +
                                                         "/by-path link for " +
                                                         withoutSocket.DevicePath())))
        << messages.join('\n').toStdString();
    EXPECT_EQ(w.Tile(1)->SlotText(), "slot usb 0:1.2:1.0");
    EXPECT_EQ(w.Tile(1)->findChild<QLabel*>("slot")->toolTip(), SocketOne);
    EXPECT_EQ(w.Tile(1)->DeviceText(), "FTDI FT232R USB UART A1B2") << "the adapter in the slot";
    EXPECT_EQ(w.Tile(2)->SlotText(), "");

    // The slot stays on the tile after Reload; with the socket empty, Reload drops the tile as
    // it does an unplugged adapter's.
    w.findChild<QPushButton*>("reload")->click();
    EXPECT_EQ(w.Tile(1)->SlotText(), "slot usb 0:1.2:1.0");
    tree.Unplug(SocketOne.toStdString());
    w.findChild<QPushButton*>("reload")->click();
    EXPECT_EQ(w.Ports(), std::vector<int>{2});
}

TEST(PortTileSlot, ShortNameKeepsTheUsbPath) {
    const struct {
        const char* slot;
        const char* shown;
    } rows[] = {
        {"pci-0000:00:14.0-usb-0:1.2:1.0-port0", "usb 0:1.2:1.0"},
        {"pci-0000:00:14.0-usbv2-0:1.2:1.0-port0", "usb 0:1.2:1.0"},
        // A second serial port of one interface keeps its number.
        {"pci-0000:00:14.0-usb-0:3:1.0-port1", "usb 0:3:1.0-port1"},
        {"platform-serial8250-port3", "platform-serial8250-port3"},
        {"", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(station::PortTile::ShortSlotName(row.slot), row.shown) << row.slot;
    }
}

} // namespace
