// The window's COM name re-pointed at another controller between the port's opening and "Send
// File": the record names the device the download went to. A port still open downloads to the
// device it was opened on; one that is closed by then is looked up again when the download opens
// it, as a technician who plugged the adapter back in expects.
#include "tests/window/WindowFixture.h"

#include "link/TComm.h"
#include "tests/support/ControllerLink.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <ostream>

namespace {

struct Row {
    const char* name;
    // The link is closed before the COM name is re-pointed.
    bool closedFirst;
    // Which controller the download is to reach: the one the port was opened on, or the one the
    // COM name names when "Send  File" is pressed.
    bool reachesOpened;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class RecordedDevice : public WindowFixture, public ::testing::WithParamInterface<Row> {
protected:
    void TearDown() override {
        window.reset();
        opened.reset();
        repointed.reset();
        WindowFixture::TearDown();
    }
    std::unique_ptr<sim::VirtualController> opened;
    std::unique_ptr<sim::VirtualController> repointed;
};

TEST_P(RecordedDevice, TheRecordNamesTheDeviceTheDownloadWentTo) {
    opened = StartController("COM1");
    repointed = StartController("COM2");
    Start();
    ASSERT_EQ(Box()->currentText(), "COM1");
    ASSERT_NE(window->Link(), nullptr);
    if (GetParam().closedFirst) {
        window->Link()->ClosePort();
    }
    MapComName(1, repointed->DevicePath());
    window->show();
    Button("cmdSendFile")->click();

    // A closed port is opened again by the download, which says so as the first opening did.
    QStringList expected{"Comm Port 1 opened"};
    if (GetParam().closedFirst) {
        expected << "Comm Port 1 opened";
    }
    expected << "Prepare to Download Complete"
             << "Firmware Erase Complete"
             << "Firmware Write Complete."
             << "Firmware Download Complete";
    EXPECT_EQ(Lines().join(" | ").toStdString(), expected.join(" | ").toStdString());
    EXPECT_TRUE(boxes->Boxes().empty());
    const sim::VirtualController& reached = GetParam().reachesOpened ? *opened : *repointed;
    const sim::VirtualController& passed = GetParam().reachesOpened ? *repointed : *opened;
    EXPECT_EQ(reached.Counters().completes, 1u);
    EXPECT_EQ(passed.Counters().bytesWritten, 0u);

    QFile records(QString::fromStdString(home->RecordsFile()));
    ASSERT_TRUE(records.open(QIODevice::ReadOnly)) << home->RecordsFile();
    const QList<QByteArray> lines = records.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1);
    const QJsonObject record = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(record.value("port").toString(), "COM1");
    EXPECT_EQ(record.value("device").toString().toStdString(), reached.DevicePath())
        << lines[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, RecordedDevice,
                         ::testing::Values(Row{"StillOpen", false, true},
                                           Row{"ClosedMeanwhile", true, false}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
