// Downloads through the station: real ulvo-flash workers against virtual controllers.
#include "tests/station/StationFixture.h"

#include "image/ImageLoader.h"
#include "tests/support/ControllerLink.h"
#include "tests/support/DownloadCheck.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using State = station::PortTile::State;

// Tile results and record reasons are compared with this text as a whole, so its spelling and
// spacing count.
const QString Cancelled = "Firmware download operation canceled- unit state unknown.";

std::vector<int> Listed(const station::StationWindow& w) {
    return w.Ports();
}

// Signal 0 sends nothing and only tests whether the process exists. A child that has ended but has
// not been reaped still exists, so false for a worker means it was collected too.
bool Alive(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

TEST_F(StationFixture, StartAllOnThreePortsPassesAllAndCountsThree) {
    for (int n : {1, 2, 3}) {
        Controller(n);
    }
    auto& w = Open();
    ASSERT_EQ(Listed(w), (std::vector<int>{1, 2, 3}));
    w.findChild<QPushButton*>("startAll")->click();
    EXPECT_EQ(w.RunningCount(), 3);
    // The image cannot change while downloads run.
    EXPECT_FALSE(w.findChild<QPushButton*>("openFirmware")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    for (int n : {1, 2, 3}) {
        EXPECT_EQ(StateOf(n), State::Passed)
            << "COM" << n << ": " << w.Tile(n)->ResultText().toStdString();
        EXPECT_EQ(w.Tile(n)->ProgressPercent(), 100);
        EXPECT_EQ(controllers[n]->Counters().completes, 1u);
    }
    EXPECT_EQ(w.Shift().passed, 3);
    EXPECT_EQ(w.Shift().failed, 0);
    EXPECT_TRUE(w.findChild<QLabel*>("totals")->text().startsWith("Passed: 3   Failed: 0"));
    EXPECT_TRUE(w.findChild<QPushButton*>("openFirmware")->isEnabled());
    // Each worker left its record, naming the station as the program.
    const QStringList records = Records();
    ASSERT_EQ(records.size(), 3);
    for (const QString& line : records) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_EQ(o.value("program").toString(), "ulvo-station") << line.toStdString();
    }
}

TEST_F(StationFixture, AControllerVanishingFailsItsTileWhileTheOthersPass) {
    Controller(1);
    Controller(2, "write#500:vanish");
    Controller(3);
    auto& w = Open();
    w.StartAll();
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    EXPECT_EQ(StateOf(1), State::Passed);
    EXPECT_EQ(StateOf(3), State::Passed);
    ASSERT_EQ(StateOf(2), State::Failed);
    const QString reason = w.Tile(2)->ResultText();
    EXPECT_FALSE(reason.isEmpty());
    // The worker speaks for the station, which has a Reload button.
    EXPECT_TRUE(reason.contains("Plug the adapter in, press Reload and open the port again."))
        << reason.toStdString();
    // The full reason on hover, and in the message list with the port.
    EXPECT_EQ(w.Tile(2)->toolTip(), reason);
    EXPECT_TRUE(w.Messages().contains("COM2: " + reason)) << w.Messages().join("\n").toStdString();
    EXPECT_EQ(w.Shift().passed, 2);
    EXPECT_EQ(w.Shift().failed, 1);
    // Reload lets the vanished adapter's tile go; the others stay.
    w.Reload();
    EXPECT_EQ(Listed(w), (std::vector<int>{1, 3}));
}

TEST_F(StationFixture, CancelAllStopsEveryPortAtItsNextBlock) {
    ASSERT_TRUE(StartThreeSlowDownloads()) << "not every download got under way";
    auto& w = *window;
    w.findChild<QPushButton*>("cancelAll")->click();
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    for (int n : {1, 2, 3}) {
        EXPECT_EQ(StateOf(n), State::Failed);
        EXPECT_EQ(w.Tile(n)->ResultText().toStdString(), Cancelled.toStdString());
        EXPECT_EQ(controllers[n]->Counters().completes, 0u);
    }
    EXPECT_EQ(w.Shift().failed, 3);
}

TEST_F(StationFixture, AutomaticModeStartsWhatIsThereAndEachControllerPluggedInLater) {
    Controller(1);
    auto& w = Open();
    w.findChild<QCheckBox*>("automatic")->setChecked(true);
    EXPECT_EQ(w.RunningCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return w.Shift().passed == 1; }));

    // A new controller on a port the station has not shown yet.
    Controller(4);
    ASSERT_TRUE(WaitFor([&] { return w.Shift().passed == 2; }));
    EXPECT_EQ(StateOf(4), State::Passed);
    // The next unit on the first fixture: the old one goes, a new one is plugged in.
    controllers[1].reset();
    Controller(1);
    ASSERT_TRUE(WaitFor([&] { return w.Shift().passed == 3; }));
    EXPECT_EQ(controllers[1]->Counters().completes, 1u);
    EXPECT_EQ(controllers[4]->Counters().completes, 1u);
}

TEST_F(StationFixture, ClosingDuringDownloadsAsksCancelsAndLeavesNoWorker) {
    ASSERT_TRUE(StartThreeSlowDownloads()) << "not every download got under way";
    auto& w = *window;
    // Taken while the workers run, as their ids are needed after the window has let go of them.
    const std::vector<qint64> pids = w.WorkerProcessIds();
    ASSERT_EQ(pids.size(), 3u);
    w.close();
    // close() is expected to return with its question already asked and dealt with, since the test
    // clicks nothing. The window may stay visible while the workers stop, hence the wait.
    ASSERT_EQ(boxes->Boxes().size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return !w.isVisible(); })) << "the station did not close";
    EXPECT_EQ(w.RunningCount(), 0);
    // Each worker stopped on its own and said so: one killed after the grace period would
    // have ended without its result line, and the tile would say it stopped unexpectedly; nor
    // would it have written its record.
    for (int n : {1, 2, 3}) {
        EXPECT_EQ(w.Tile(n)->ResultText().toStdString(), Cancelled.toStdString());
    }
    const QStringList records = Records();
    EXPECT_EQ(records.size(), 3);
    for (const QString& line : records) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_FALSE(o.value("ok").toBool()) << line.toStdString();
        EXPECT_EQ(o.value("reason").toString().toStdString(), Cancelled.toStdString());
    }
    for (qint64 pid : pids) {
        EXPECT_FALSE(Alive(pid)) << pid;
    }
}

TEST_F(StationFixture, AStationDestroyedMidDownloadLeavesNoWorker) {
    Controller(1, {}, 20ms);
    auto& w = Open();
    w.StartAll();
    ASSERT_TRUE(WaitFor([&] { return w.Tile(1)->ProgressPercent() > 0; }));
    const std::vector<qint64> pids = w.WorkerProcessIds();
    ASSERT_EQ(pids.size(), 1u);
    // No event loop runs between this line and the check, so the window's destructor must itself
    // have ended and reaped the worker. The reference w is dangling from here on; the ids were
    // copied out before.
    window.reset();
    EXPECT_FALSE(Alive(pids[0]));
}

// The controller takes longer to erase than the worker waits for an answer, so the erase goes
// out again and is answered twice; then it refuses "download complete" every time it comes. The
// spare answer to the erase must not stand in for a later command's: the tile fails with the
// controller's reason, although every block went into the flash.
TEST_F(StationFixture, ARefusalAfterALateEraseFailsItsTile) {
    // Each block takes a little while, so its replies come apart from the next one's.
    auto& controller = Controller(1, "complete@*:status=17", 2ms, 6000ms);
    auto& w = Open();
    w.StartAll();
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    ASSERT_EQ(StateOf(1), State::Failed) << w.Tile(1)->ResultText().toStdString();
    EXPECT_NE(w.Tile(1)->ResultText().indexOf("Ulvo Error: Firmware Verify Failed"), -1)
        << w.Tile(1)->ResultText().toStdString();
    EXPECT_EQ(w.Shift().failed, 1);
    const QStringList records = Records();
    ASSERT_EQ(records.size(), 1);
    const QJsonObject record = QJsonDocument::fromJson(records[0].toUtf8()).object();
    EXPECT_EQ(record.value("outcome").toString(), "controller-status") << records[0].toStdString();
    EXPECT_FALSE(record.value("ok").toBool()) << records[0].toStdString();
    EXPECT_EQ(record.value("status").toInt(-1), 17) << records[0].toStdString();
    const std::vector<std::uint8_t> image = ImageLoader::Embedded().bytes;
    EXPECT_EQ(controller.Flash(), FlashAfterDownload(image, controller.Flash().size()));
    // The premise: the erase went out again, so an answer came late.
    EXPECT_GE(CommandsReceived(controller, 2), 2u);
}

// A raw image; erased (0xFF) where a download never writes unless `everywhere`.
QByteArray PatternImage(char seed, bool everywhere = false) {
    QByteArray image(524288, '\0');
    for (int i = 0; i < image.size(); ++i) {
        // The sum wraps modulo 256 when narrowed to a char. The i >> 9 term shifts the pattern by
        // one every 512 bytes: with seed 3, byte 0 is 3 and byte 512 is 3 + 3584 + 1 = 3588, which
        // wraps to 4. Two neighbouring blocks that changed places would therefore show.
        image[i] = static_cast<char>(seed + i * 7 + (i >> 9));
    }
    if (!everywhere) {
        // These replacements keep the length: bytes 0 to 7, 0xC000 to 0xFFFF, and the very last
        // byte at 524287 become 0xFF.
        image.replace(0, 8, QByteArray(8, '\xFF'));
        image.replace(0xC000, 0x4000, QByteArray(0x4000, '\xFF'));
        image[0x7FFFF] = '\xFF';
    }
    return image;
}

TEST_F(StationFixture, AnImageWithDataWhereNoDownloadWritesIsUsedWithItsWarningsShown) {
    Controller(1);
    auto& w = Open();
    const QString path = stateHome.filePath("unit.bin");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Passing true leaves pattern bytes where the other tests' images are erased, so this file
    // must load with warnings.
    f.write(PatternImage(3, true));
    // Closing flushes the bytes to the file before the station reads it.
    f.close();
    ASSERT_TRUE(w.OpenFirmware(path));
    EXPECT_FALSE(w.Firmware().warnings.isEmpty());
    ASSERT_EQ(boxes->Boxes().size(), 1u);
    EXPECT_NE(boxes->Boxes()[0].text.indexOf(w.Firmware().warnings.first()), -1);
    EXPECT_EQ(w.Messages().filter("Image warning: ").size(), w.Firmware().warnings.size());
    EXPECT_EQ(w.RunningCount(), 0);
}

TEST_F(StationFixture, AnOpenedImageIsWhatTheUnitGets) {
    auto& controller = Controller(1);
    auto& w = Open();
    const QString path = stateHome.filePath("unit.bin");
    const QByteArray image = PatternImage(3);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();
    ASSERT_TRUE(w.OpenFirmware(path));
    EXPECT_TRUE(boxes->Boxes().empty());
    const QString sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(w.Firmware().sha256, sha);
    EXPECT_NE(w.findChild<QLabel*>("firmware")->text().indexOf(sha.left(12)), -1);
    w.StartAll();
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    ASSERT_EQ(StateOf(1), State::Passed) << w.Tile(1)->ResultText().toStdString();
    const std::vector<std::uint8_t> flash = controller.Flash();
    // The whole flash can match because the image holds 0xFF where a download never writes.
    // Comparing inside EXPECT_TRUE keeps a failure from printing two half-megabyte arrays.
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(flash.data()),
                           static_cast<qsizetype>(flash.size())) == image);
    const QStringList records = Records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(
        QJsonDocument::fromJson(records[0].toUtf8()).object().value("image_sha256").toString(),
        sha);
}

TEST_F(StationFixture, AnImageFileChangedAfterItWasOpenedIsNotSent) {
    auto& controller = Controller(1);
    auto& w = Open();
    const QString path = stateHome.filePath("unit.bin");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(PatternImage(3));
    f.close();
    ASSERT_TRUE(w.OpenFirmware(path));
    // Someone rebuilds the file while the station shows the old one.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Both images have the same length, and seed 4 instead of 3 changes every byte outside the
    // erased places, so the size alone cannot give the change away.
    f.write(PatternImage(4));
    f.close();
    w.StartAll();
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    ASSERT_EQ(StateOf(1), State::Failed);
    EXPECT_NE(w.Tile(1)->ResultText().indexOf("changed after it was opened"), -1)
        << w.Tile(1)->ResultText().toStdString();
    EXPECT_EQ(controller.Counters().completes, 0u);
}

} // namespace
