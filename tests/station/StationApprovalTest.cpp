// A locked station: only approved images go out. Real ulvo-flash workers against a virtual
// controller; the station configuration written into the test's own folders.
#include "image/ApprovedImages.h"
#include "image/ImageLoader.h"
#include "tests/station/StationFixture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/UnitImage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

namespace {

using State = station::PortTile::State;

class LockedStation : public StationFixture {
protected:
    // The workers read the system-wide file themselves: the test's own only where the machine
    // has none.
    void SetUp() override {
        StationFixture::SetUp();
        if (const std::string why = TempConfigHome::MachineSystemFile(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    // Writes the image as a file in the test's folder; its absolute path.
    QString WriteImage(const QString& name, const QByteArray& image) {
        const QString path = stateHome.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
        return path;
    }
    // The station as main opens it: the configuration read before the ports are listed.
    station::StationWindow& OpenLocked() {
        window = std::make_unique<station::StationWindow>();
        window->setApproved(ApprovedImages::Load());
        window->Reload();
        window->show();
        return *window;
    }
    QString FirmwareLabel() const { return window->findChild<QLabel*>("firmware")->text(); }

    TempConfigHome config_;
    const QByteArray approvedImage_ = UnitImage(3);
    const std::string approvedSha_ = Sha256(approvedImage_);
};

TEST_F(LockedStation, RefusesAnUnapprovedFileAndTheBuiltInImageSendingNothing) {
    auto& controller = Controller(1);
    ASSERT_TRUE(TempConfigHome::Write(
        config_.SystemFile(), QByteArray::fromStdString("[approved]\nlocked=true\n" + approvedSha_ +
                                                        "=Ulvo 5.02.001\n")));
    // The user's own file may not add the built-in image to a locked station.
    const FirmwareImage embedded = ImageLoader::Embedded();
    ASSERT_TRUE(TempConfigHome::Write(
        config_.UserFile(),
        QByteArray::fromStdString("[approved]\nlocked=false\n" + embedded.sha256 + "=mine\n")));
    auto& w = OpenLocked();

    const QString builtInRefusal =
        QString::fromStdString("Not an approved image: the built-in image (" + embedded.label +
                               ") (sha256 " + embedded.sha256 + "). Ask for an approved image.");
    EXPECT_TRUE(w.Messages().contains(builtInRefusal)) << w.Messages().join("\n").toStdString();
    EXPECT_NE(FirmwareLabel().indexOf("NOT APPROVED"), -1) << FirmwareLabel().toStdString();
    EXPECT_NE(FirmwareLabel().indexOf("locked"), -1) << FirmwareLabel().toStdString();

    const QByteArray other = UnitImage(4);
    const QString path = WriteImage("other.bin", other);
    EXPECT_FALSE(w.OpenFirmware(path));
    const QString refusal =
        QString::fromStdString("Not an approved image: " + path.toStdString() + " (sha256 " +
                               Sha256(other) + "). Ask for an approved image.");
    EXPECT_TRUE(w.Messages().contains(refusal)) << w.Messages().join("\n").toStdString();
    ASSERT_EQ(boxes->Boxes().size(), 1u);
    EXPECT_EQ(boxes->Boxes()[0].text, refusal);
    EXPECT_EQ(w.Firmware().sha256.toStdString(), embedded.sha256);

    // Neither Start all nor a tile's own start sends the built-in image.
    const qsizetype before = w.Messages().size();
    w.StartAll();
    w.StartPort(1);
    EXPECT_EQ(w.Messages().mid(before), QStringList({builtInRefusal, builtInRefusal}));
    // Workers start from the event loop: one queued would have started by now.
    ASSERT_TRUE(PumpRoundTrip());
    EXPECT_EQ(w.RunningCount(), 0);
    EXPECT_TRUE(w.WorkerProcessIds().empty());
    EXPECT_EQ(StateOf(1), State::Idle);
    EXPECT_TRUE(controller.ReceivedBytes().empty());
    EXPECT_TRUE(Records().isEmpty());
}

TEST_F(LockedStation, SendsAnApprovedFileAndShowsItApproved) {
    auto& controller = Controller(1);
    ASSERT_TRUE(TempConfigHome::Write(
        config_.SystemFile(), QByteArray::fromStdString("[approved]\nlocked=true\n" + approvedSha_ +
                                                        "=Ulvo 5.02.001\n")));
    auto& w = OpenLocked();
    const QString path = WriteImage("approved.bin", approvedImage_);
    ASSERT_TRUE(w.OpenFirmware(path)) << w.Messages().join("\n").toStdString();
    EXPECT_TRUE(boxes->Boxes().empty());
    EXPECT_NE(FirmwareLabel().indexOf("approved as \"Ulvo 5.02.001\""), -1)
        << FirmwareLabel().toStdString();
    EXPECT_NE(FirmwareLabel().indexOf("locked"), -1) << FirmwareLabel().toStdString();
    EXPECT_EQ(FirmwareLabel().indexOf("NOT APPROVED"), -1) << FirmwareLabel().toStdString();

    w.StartAll();
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    ASSERT_EQ(StateOf(1), State::Passed) << w.Tile(1)->ResultText().toStdString();
    const std::vector<std::uint8_t> flash = controller.Flash();
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(flash.data()),
                           static_cast<qsizetype>(flash.size())) == approvedImage_);
    const QStringList records = Records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(records[0].toUtf8())
                  .object()
                  .value("image_sha256")
                  .toString()
                  .toStdString(),
              approvedSha_);
}

} // namespace
