// "Cancel Send" pressed in the window while blocks are being written, against the virtual
// controller: the window's lines and boxes stay those of a cancelled download, and the download's
// record says it was not completed and why.
#include "tests/window/WindowFixture.h"

#include "tests/support/ControllerLink.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QProgressBar>

namespace {

const char* const CancelLine = "Firmware download operation canceled- unit state unknown.";
// The bytes a whole download sends: from address 8 to one byte before the end, without the
// 16 KiB gap.
constexpr qint64 WholeDownloadBytes = 524288 - 8 - 0x4000 - 1;

class CancelRecord : public WindowFixture {
protected:
    void TearDown() override {
        window.reset();
        controller.reset();
        WindowFixture::TearDown();
    }
    std::unique_ptr<sim::VirtualController> controller;
};

TEST_F(CancelRecord, CancelDuringTheWriteShowsItsLineAndRecordsItsReason) {
    controller = StartController("COM1");
    Start();
    window->show();
    auto* bar = window->findChild<QProgressBar*>("prbDownload");
    int clicks = 0;
    // The bar leaves 0 only once blocks are being written. The click is queued, so it arrives
    // as a user's does: from the event loop while the link waits for the controller.
    QObject::connect(bar, &QProgressBar::valueChanged, window.get(), [&](int value) {
        if (value > 0 && clicks == 0) {
            ++clicks;
            QMetaObject::invokeMethod(
                window.get(), [this] { Button("cmdCancel")->click(); }, Qt::QueuedConnection);
        }
    });
    Button("cmdSendFile")->click();

    ASSERT_EQ(clicks, 1) << "the download ended before the bar moved: "
                         << Lines().join(" | ").toStdString();
    EXPECT_EQ(Lines(), (QStringList{"Comm Port 1 opened", "Prepare to Download Complete",
                                    "Firmware Erase Complete", CancelLine}));
    EXPECT_TRUE(boxes->Boxes().empty());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(Button("cmdCancel")->isVisible());
    EXPECT_TRUE(Button("cmdSendFile")->isEnabled());
    // The controller saw blocks, but never the download's end.
    EXPECT_GT(controller->Counters().bytesWritten, 0u);
    EXPECT_EQ(controller->Counters().completes, 0u);

    QFile records(QString::fromStdString(home->RecordsFile()));
    ASSERT_TRUE(records.open(QIODevice::ReadOnly)) << home->RecordsFile();
    const QList<QByteArray> lines = records.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1);
    QJsonParseError error{};
    const QJsonObject record = QJsonDocument::fromJson(lines[0], &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[0].toStdString();
    EXPECT_EQ(record.value("program").toString(), "UlvoBootLoader");
    EXPECT_EQ(record.value("port").toString(), "COM1");
    // The window has no field for the unit yet: it names none.
    EXPECT_EQ(record.value("unit"), QJsonValue(""));
    EXPECT_EQ(record.value("ok"), QJsonValue(false));
    EXPECT_EQ(record.value("reason").toString(), CancelLine);
    // Sent: the blocks the controller took before the cancel, not the whole image.
    const qint64 sent = record.value("bytes_sent").toInteger();
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, WholeDownloadBytes) << sent;
    EXPECT_EQ(static_cast<std::uint64_t>(sent), controller->Counters().bytesWritten);
}

} // namespace
