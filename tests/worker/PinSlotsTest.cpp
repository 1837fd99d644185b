// ulvo-flash --pin-slots as a process, over a /dev/serial of the test's own whose links lead to
// pseudo-terminals; and downloads through pinned COM names to ulvo-sim, whose records say the
// slot and the adapter that was in it.
#include "platform/serial/ComPortMap.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/SerialLinkTree.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace flash_test;
using platform::ComPortMap;

const std::string AdapterA = "usb-FTDI_FT232R_USB_UART_A1B2-if00-port0";
const std::string AdapterB = "usb-FTDI_FT232R_USB_UART_C3D4-if00-port0";
const std::string SocketOne = "pci-0000:00:14.0-usb-0:1.2:1.0-port0";
const std::string SocketTwo = "pci-0000:00:14.0-usb-0:1.3:1.0-port0";

std::string LinkText(int n) {
    char buffer[4096];
    const ssize_t length = ::readlink(ComPortMap::LinkPath(n).c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::string Out(const RunResult& run) {
    return run.out.toStdString();
}

class PinSlots : public ::testing::Test {
protected:
    TempDataHome data_;
    SerialLinkTree tree_;
    PtyPair a_, b_, c_;
};

// The exit status says whether every port is pinned now; the lines say how each one is.
TEST_F(PinSlots, ExitsZeroOnlyWhenEveryPortIsPinned) {
    tree_.Plug(a_.DevicePath(), AdapterA, SocketOne);
    tree_.Plug(b_.DevicePath(), AdapterB, SocketTwo);
    tree_.Plug(c_.DevicePath(), "", "");
    MapComName(1, a_.DevicePath());
    MapComName(2, tree_.Folder() + "/by-id/" + AdapterB);
    MapComName(3, c_.DevicePath());

    const std::string pinnedOne =
        "COM1: pinned to slot " + SocketOne + " (adapter " + AdapterA + ")";
    const std::string pinnedTwo =
        "COM2: pinned to slot " + SocketTwo + " (adapter " + AdapterB + ")";
    const std::string notThree =
        "COM3: not pinned: no " + tree_.Folder() + "/by-path link for " + c_.DevicePath();
    struct Row {
        QStringList arguments;
        int exit;
        std::string out;
    };
    const Row rows[] = {
        {{"--pin-slots", "COM1", "COM2"}, 0, pinnedOne + "\n" + pinnedTwo + "\n"},
        {{"--pin-slots", "COM2"},
         0,
         "COM2: already pinned to slot " + SocketTwo + " (adapter " + AdapterB + ")\n"},
        {{"--pin-slots", "com3"}, 1, notThree + "\n"},
        // Every listed COM name: one is not pinned, so the whole is not.
        {{"--pin-slots"},
         1,
         "COM1: already pinned to slot " + SocketOne + " (adapter " + AdapterA + ")\n" +
             "COM2: already pinned to slot " + SocketTwo + " (adapter " + AdapterB + ")\n" +
             notThree + "\n"},
        {{"--pin-slots", "COM9"},
         1,
         "COM9: not pinned: no such COM name (" + ComPortMap::LinkPath(9) + ")\n"},
    };
    for (const Row& row : rows) {
        const RunResult run = RunFlash(row.arguments);
        EXPECT_EQ(run.exit, row.exit) << row.arguments.join(' ').toStdString() << "\n"
                                      << Out(run) << run.err.toStdString();
        EXPECT_EQ(Out(run), row.out) << row.arguments.join(' ').toStdString();
    }
    EXPECT_EQ(LinkText(1), tree_.SocketPath(SocketOne));
    EXPECT_EQ(LinkText(2), tree_.SocketPath(SocketTwo));
    EXPECT_EQ(LinkText(3), c_.DevicePath()) << "a port without a slot is left as it was";

    // Pinned and every socket filled: the whole is pinned.
    tree_.Plug(c_.DevicePath(), "", "platform-serial8250-port3");
    const RunResult all = RunFlash({"--pin-slots"});
    EXPECT_EQ(all.exit, 0) << Out(all) << all.err.toStdString();
    EXPECT_EQ(LinkText(3), tree_.SocketPath("platform-serial8250-port3"));
}

// A usage error is one line on standard error, exit status 2, and no COM name changes.
TEST_F(PinSlots, UsageErrorsChangeNothing) {
    tree_.Plug(a_.DevicePath(), AdapterA, SocketOne);
    MapComName(1, a_.DevicePath());
    const QStringList rows[] = {
        {"--pin-slots", "COM1=SN-0042"},
        {"--pin-slots", "tcp://127.0.0.1:4001"},
        {"--pin-slots", "COM1", "com1"},
        {"--pin-slots", "ttyUSB0"},
        {"--pin-slots", "--all"},
        {"--pin-slots", "--json", "COM1"},
        {"--pin-slots", "--image", "firmware.hex", "COM1"},
    };
    for (const QStringList& arguments : rows) {
        const RunResult run = RunFlash(arguments);
        EXPECT_EQ(run.exit, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.out, QByteArray()) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("ulvo-flash: ")) << run.err.toStdString();
    }
    EXPECT_EQ(LinkText(1), a_.DevicePath());

    // Nothing to pin at all is a set-up error too.
    ::unlink(ComPortMap::LinkPath(1).c_str());
    const RunResult none = RunFlash({"--pin-slots"});
    EXPECT_EQ(none.exit, 2) << Out(none);
    EXPECT_TRUE(none.err.contains("no COM name to pin")) << none.err.toStdString();
}

class PinnedDownload : public SimFixture {
protected:
    // The controller's pseudo-terminal, as the simulator mapped it.
    static std::string DeviceOf(int port) {
        return QFileInfo(QString::fromStdString(ComPortMap::LinkPath(port)))
            .canonicalFilePath()
            .toStdString();
    }

    TempStateHome state_;
    SerialLinkTree tree_;
};

// Two controllers in two sockets, both pinned; their adapters then change sockets. COM1 stays
// with socket one, so the next download on COM1 goes to the controller now in socket one, and
// its record names the slot and the adapter that was in it.
TEST_F(PinnedDownload, TheRecordSaysTheSlotAndTheAdapterInIt) {
    auto first = StartSim(1);
    auto second = StartSim(2);
    const std::string firstDevice = DeviceOf(1);
    const std::string secondDevice = DeviceOf(2);
    tree_.Plug(firstDevice, AdapterA, SocketOne);
    tree_.Plug(secondDevice, AdapterB, SocketTwo);
    const RunResult pinned = RunFlash({"--pin-slots", "COM1", "COM2"});
    ASSERT_EQ(pinned.exit, 0) << Out(pinned) << pinned.err.toStdString();

    const RunResult before = RunFlash({"--json", "COM1=SN-0001"});
    EXPECT_EQ(before.exit, 0) << before.err.toStdString();
    tree_.Unplug(SocketOne);
    tree_.Unplug(SocketTwo);
    tree_.Plug(secondDevice, AdapterB, SocketOne);
    tree_.Plug(firstDevice, AdapterA, SocketTwo);
    const RunResult after = RunFlash({"--json", "COM1=SN-0002"});
    EXPECT_EQ(after.exit, 0) << after.err.toStdString();

    const std::vector<QJsonObject> records = ReadRecords(state_.RecordsFile());
    ASSERT_EQ(records.size(), 2u);
    const struct {
        std::string device;
        std::string device_id;
    } expected[] = {{firstDevice, AdapterA}, {secondDevice, AdapterB}};
    for (std::size_t i = 0; i < 2; ++i) {
        const QJsonObject& record = records[i];
        EXPECT_EQ(record.value("port").toString(), "COM1");
        EXPECT_EQ(record.value("slot").toString().toStdString(), SocketOne);
        EXPECT_EQ(record.value("device").toString().toStdString(), expected[i].device);
        EXPECT_EQ(record.value("device_id").toString().toStdString(), expected[i].device_id);
        EXPECT_TRUE(record.value("ok").toBool()) << record.value("reason").toString().toStdString();
    }
    // The worker's start line says the same.
    for (const QJsonObject& event : after.events) {
        if (event.value("event") == "start") {
            EXPECT_EQ(event.value("slot").toString().toStdString(), SocketOne);
            EXPECT_EQ(event.value("device_id").toString().toStdString(), AdapterB);
        }
    }
    // Each controller got one download: the name followed the socket, not the adapter.
    for (Sim* sim : {first.get(), second.get()}) {
        const QString summary = sim->Stop();
        EXPECT_TRUE(summary.contains("; 1 download complete, last ok")) << summary.toStdString();
    }
}

} // namespace
