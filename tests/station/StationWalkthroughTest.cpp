// The shift walked through in docs/guide-station.md, end to end: four controllers in four sockets
// of a /dev/serial of the test's own, Pin slots, a station locked to the built-in image, automatic
// mode with a unit required, four units scanned, one controller refusing a block. Real
// ulvo-flash workers; the records they write, the shift's figures and ulvo-flash --report over
// those records must tell the same story.
#include "image/ApprovedImages.h"
#include "image/ImageLoader.h"
#include "station/ShiftPicture.h"
#include "tests/station/StationFixture.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/SerialLinkTree.h"
#include "tests/support/TempConfigHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <map>
#include <string>

namespace {

using State = station::PortTile::State;

// One fixture position of the line: the adapter, the hub socket it is plugged into, the board's
// label, and the controller's fault ("" for a good board).
struct Position {
    int port;
    const char* adapter;
    const char* socket;
    const char* shortSlot;
    const char* unit;
    const char* fault;
    const char* outcome;
};

// COM3's board refuses its 100th block however often it is sent: a definite failure with its
// own token, while the other three complete.
const Position Line[] = {
    {1, "usb-FTDI_FT232R_USB_UART_A1-if00-port0", "pci-0000:00:14.0-usb-0:1.1:1.0-port0",
     "slot usb 0:1.1:1.0", "SN-1001", "", "completed"},
    {2, "usb-FTDI_FT232R_USB_UART_A2-if00-port0", "pci-0000:00:14.0-usb-0:1.2:1.0-port0",
     "slot usb 0:1.2:1.0", "SN-1002", "", "completed"},
    {3, "usb-FTDI_FT232R_USB_UART_A3-if00-port0", "pci-0000:00:14.0-usb-0:1.3:1.0-port0",
     "slot usb 0:1.3:1.0", "SN-1003", "write#100@*:status=7", "controller-status"},
    {4, "usb-FTDI_FT232R_USB_UART_A4-if00-port0", "pci-0000:00:14.0-usb-0:1.4:1.0-port0",
     "slot usb 0:1.4:1.0", "SN-1004", "", "completed"},
};

class Walkthrough : public StationFixture {
protected:
    // The workers read the system-wide file themselves: the test's own only where the machine
    // has none.
    void SetUp() override {
        StationFixture::SetUp();
        if (const std::string why = TempConfigHome::MachineSystemFile(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    // The station as `ulvo-station --autostart --require-unit` opens it: the configuration read
    // before the ports are listed, the options set once the window shows.
    station::StationWindow& OpenOnTheLine() {
        window = std::make_unique<station::StationWindow>();
        window->setApproved(ApprovedImages::Load());
        window->Reload();
        window->show();
        return *window;
    }

    TempConfigHome config_;
    SerialLinkTree sockets_;
};

TEST_F(Walkthrough, FourUnitsScannedOnPinnedSlotsGiveFourRecordsAndTheShiftsFigures) {
    // The administrator's lock: the built-in image alone may go out.
    const FirmwareImage builtIn = ImageLoader::Embedded();
    ASSERT_TRUE(TempConfigHome::Write(config_.SystemFile(),
                                      QByteArray::fromStdString("[approved]\nlocked=true\n" +
                                                                builtIn.sha256 + "=" +
                                                                builtIn.label + "\n")));
    for (const Position& p : Line) {
        const auto& controller = Controller(p.port, p.fault);
        sockets_.Plug(controller.DevicePath(), p.adapter, p.socket);
    }
    auto& w = OpenOnTheLine();
    ASSERT_EQ(w.Ports(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(w.Messages().filter("Not an approved image").isEmpty())
        << w.Messages().join('\n').toStdString();

    w.findChild<QPushButton*>("pinSlots")->click();
    for (const Position& p : Line) {
        const QString pinned =
            QString("COM%1: pinned to slot %2 (adapter %3)").arg(p.port).arg(p.socket, p.adapter);
        EXPECT_TRUE(w.Messages().contains(pinned)) << w.Messages().join('\n').toStdString();
        EXPECT_EQ(w.Tile(p.port)->SlotText().toStdString(), p.shortSlot);
    }

    line::StationOptions onTheLine;
    onTheLine.automatic = true;
    onTheLine.unitRequired = true;
    w.setOptions(onTheLine);
    // Automatic mode starts nothing before a unit is on its fixture.
    EXPECT_EQ(w.RunningCount(), 0);
    EXPECT_TRUE(w.Messages().contains("Start all: not started, no unit scanned: COM1, COM2, COM3, "
                                      "COM4."))
        << w.Messages().join('\n').toStdString();

    std::map<int, bool> results;
    QObject::connect(&w, &station::StationWindow::PortFinished,
                     [&](int port, bool ok) { results[port] = ok; });
    int scanned = 0;
    for (const Position& p : Line) {
        ASSERT_NO_FATAL_FAILURE(Scan(w, p.port, p.unit));
        ++scanned;
        // The scan itself starts the port.
        EXPECT_EQ(StateOf(p.port), State::Running) << p.unit;
        EXPECT_EQ(w.RunningCount(), scanned);
    }
    ASSERT_TRUE(WaitFor([&] { return results.size() == 4; }))
        << results.size() << " of 4 results came";
    EXPECT_EQ(w.RunningCount(), 0);

    for (const Position& p : Line) {
        const bool passes = QString(p.outcome) == "completed";
        EXPECT_EQ(results[p.port], passes) << p.unit;
        EXPECT_EQ(StateOf(p.port), passes ? State::Passed : State::Failed)
            << w.Tile(p.port)->ResultText().toStdString();
        // A pass ends the unit; a failure keeps it on its tile for a retry.
        EXPECT_EQ(w.Tile(p.port)->Unit().toStdString(), passes ? "" : p.unit);
    }

    // The records: one a unit, each with its slot and how it ended.
    std::map<QString, QJsonObject> byUnit;
    const QStringList records = Records();
    for (const QString& text : records) {
        const QJsonObject record = QJsonDocument::fromJson(text.toUtf8()).object();
        byUnit[record.value("unit").toString()] = record;
    }
    ASSERT_EQ(records.size(), 4) << records.join('\n').toStdString();
    for (const Position& p : Line) {
        ASSERT_EQ(byUnit.count(p.unit), 1u) << p.unit;
        const QJsonObject& record = byUnit[p.unit];
        EXPECT_EQ(record.value("port").toString().toStdString(), "COM" + std::to_string(p.port))
            << p.unit;
        EXPECT_EQ(record.value("slot").toString().toStdString(), p.socket) << p.unit;
        EXPECT_EQ(record.value("device_id").toString().toStdString(), p.adapter) << p.unit;
        EXPECT_EQ(record.value("outcome").toString().toStdString(), p.outcome) << p.unit;
        EXPECT_EQ(record.value("program").toString().toStdString(), "ulvo-station") << p.unit;
        EXPECT_EQ(record.value("image_sha256").toString().toStdString(), builtIn.sha256) << p.unit;
    }

    // The shift's figures, and the picture drawn from them.
    const line::ShiftFigures shift = w.Shift();
    EXPECT_EQ(shift.passed, 3);
    EXPECT_EQ(shift.failed, 1);
    EXPECT_EQ(shift.downloads, 4);
    const std::vector<std::pair<QString, int>> failures{{"controller-status", 1}};
    EXPECT_EQ(shift.failures, failures);
    const auto* picture = w.findChild<station::ShiftPicture*>("shiftPicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Figures().passed, 3);
    EXPECT_EQ(picture->Figures().failed, 1);
    EXPECT_EQ(picture->Figures().failures, failures);

    // The yield report over the same records, by slot: the same figures, the failure in
    // COM3's socket.
    const flash_test::RunResult run = flash_test::RunFlash(
        {"--report", "--by", "slot", "--json", "--records", stateHome.filePath("ulvo")});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    ASSERT_EQ(run.events.size(), 1u) << run.out.toStdString();
    const QJsonObject report = run.events.front();
    const QJsonArray oneFailure{QJsonObject{{"outcome", "controller-status"}, {"count", 1}}};
    const QJsonObject total = report.value("total").toObject();
    const std::string totalText = QJsonDocument(total).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(report.value("records").toInt(), 4);
    EXPECT_EQ(total.value("downloads").toInt(), 4) << totalText;
    EXPECT_EQ(total.value("units_passed").toInt(), 3) << totalText;
    EXPECT_EQ(total.value("units_failed").toInt(), 1) << totalText;
    EXPECT_EQ(total.value("failures").toArray(), oneFailure) << totalText;
    std::map<QString, QJsonObject> bySlot;
    for (const QJsonValue& group : report.value("groups").toArray()) {
        bySlot[group.toObject().value("group").toString()] = group.toObject();
    }
    ASSERT_EQ(bySlot.size(), 4u) << report.value("groups").toArray().size();
    for (const Position& p : Line) {
        const bool passes = QString(p.outcome) == "completed";
        const QJsonObject& group = bySlot[p.socket];
        const std::string groupText =
            QJsonDocument(group).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(group.value("units_passed").toInt(), passes ? 1 : 0) << p.socket << groupText;
        EXPECT_EQ(group.value("units_failed").toInt(), passes ? 0 : 1) << p.socket << groupText;
        EXPECT_EQ(group.value("failures").toArray(), passes ? QJsonArray() : oneFailure)
            << p.socket << groupText;
    }
}

} // namespace
