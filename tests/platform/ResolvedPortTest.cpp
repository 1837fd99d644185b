#include "platform/serial/ResolvedPort.h"
#include "platform/serial/SlotPinning.h"
#include "tests/support/PtyPair.h"
#include "tests/support/SerialLinkTree.h"
#include "tests/support/TempDataHome.h"

#include <gtest/gtest.h>
#include <ostream>

namespace platform {

// Found by argument-dependent lookup, so beside PortDevice.
static std::ostream& operator<<(std::ostream& os, const PortDevice& d) {
    return os << "{device " << d.device << ", device_id " << d.device_id << ", slot " << d.slot
              << "}";
}

static bool operator==(const PortDevice& a, const PortDevice& b) {
    return a.device == b.device && a.device_id == b.device_id && a.slot == b.slot;
}

} // namespace platform

namespace {

using platform::PortDevice;
using platform::ResolvedPort;

PortDevice DescribePort(int com) {
    return ResolvedPort::Of(com).device;
}

PortDevice DescribePort(const std::string& name) {
    return ResolvedPort::Of(*platform::PortName::Parse(name)).device;
}

const std::string AdapterA = "usb-FTDI_FT232R_USB_UART_A1B2-if00-port0";
const std::string AdapterB = "usb-FTDI_FT232R_USB_UART_C3D4-if00-port0";
const std::string SocketOne = "pci-0000:00:14.0-usb-0:1.2:1.0-port0";
const std::string SocketTwo = "pci-0000:00:14.0-usb-0:1.3:1.0-port0";

class ResolvedPortTest : public ::testing::Test {
protected:
    TempDataHome home;
    SerialLinkTree tree;
    PtyPair a, b;
};

// What a record says of a COM name, as it is mapped: the adapter's by-id name wherever the
// tree has one, the slot only when the name is pinned.
TEST_F(ResolvedPortTest, SaysTheAdapterAndTheSlotAsTheNameIsMapped) {
    tree.Plug(a.DevicePath(), AdapterA, SocketOne);
    tree.Plug(b.DevicePath(), "", SocketTwo);
    MapComName(1, a.DevicePath());
    MapComName(2, tree.Folder() + "/by-id/" + AdapterA);
    MapComName(3, tree.SocketPath(SocketOne));
    MapComName(4, tree.SocketPath(SocketTwo));
    MapComName(5, "tcp://127.0.0.1:4001");
    MapComName(6, tree.Folder() + "/by-id/" + AdapterB);
    const struct {
        int port;
        PortDevice expected;
    } rows[] = {
        {1, {a.DevicePath(), AdapterA, ""}},
        {2, {a.DevicePath(), AdapterA, ""}},
        {3, {a.DevicePath(), AdapterA, SocketOne}},
        {4, {b.DevicePath(), "", SocketTwo}},
        {5, {"tcp://127.0.0.1:4001", "", ""}},
        // An adapter unplugged still says which it was.
        {6, {tree.Folder() + "/by-id/" + AdapterB, AdapterB, ""}},
        {7, {"", "", ""}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DescribePort(row.port), row.expected) << "COM" << row.port;
        EXPECT_EQ(DescribePort("COM" + std::to_string(row.port)), row.expected) << row.port;
    }
    EXPECT_EQ(DescribePort("rfc2217://bench7:3001"), (PortDevice{"rfc2217://bench7:3001", "", ""}));
}

// The adapters change sockets: the pinned COM name keeps its slot and names the adapter that is
// in it now; with the socket empty, it names the slot and no adapter.
TEST_F(ResolvedPortTest, APinnedNameNamesWhicheverAdapterIsInItsSlot) {
    tree.Plug(a.DevicePath(), AdapterA, SocketOne);
    tree.Plug(b.DevicePath(), AdapterB, SocketTwo);
    MapComName(3, a.DevicePath());
    MapComName(4, b.DevicePath());
    ASSERT_TRUE(platform::SlotPinning::Pin(3).Ok());
    ASSERT_TRUE(platform::SlotPinning::Pin(4).Ok());
    EXPECT_EQ(DescribePort(3), (PortDevice{a.DevicePath(), AdapterA, SocketOne}));

    tree.Unplug(SocketOne);
    tree.Unplug(SocketTwo);
    EXPECT_EQ(DescribePort(3), (PortDevice{tree.SocketPath(SocketOne), "", SocketOne}));
    tree.Plug(b.DevicePath(), AdapterB, SocketOne);
    tree.Plug(a.DevicePath(), AdapterA, SocketTwo);
    EXPECT_EQ(DescribePort(3), (PortDevice{b.DevicePath(), AdapterB, SocketOne}));
    EXPECT_EQ(DescribePort(4), (PortDevice{a.DevicePath(), AdapterA, SocketTwo}));
}

} // namespace
