// The station window without downloads: its port list, its hints, the image it accepts.
#include "tests/station/StationFixture.h"

#include "platform/serial/PortIdentity.h"
#include "platform/serial/PortListing.h"

#include "tests/support/LoopbackListener.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/Unprivileged.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTcpSocket>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The kernel tells the station's port watch of a COM name made or removed at once; a watch that
// was listening would have started the port well within this.
constexpr std::chrono::milliseconds NoticeCeiling{2000};
using State = station::PortTile::State;

std::vector<int> Listed(const station::StationWindow& w) {
    return w.Ports();
}

TEST_F(StationFixture, ATilePerListedPortAndReloadFollowsAdapters) {
    PtyPair com2;
    PtyPair com5;
    com2.MapAs(2);
    com5.MapAs(5);
    MapComName(7, "/dev/ulvo-no-such-adapter");
    auto& w = Open();
    EXPECT_EQ(Listed(w), (std::vector<int>{2, 5}));
    EXPECT_EQ(w.Tile(2)->DeviceText().toStdString(), com2.DevicePath());
    EXPECT_EQ(w.Tile(5)->PhaseText(), "idle");

    // Adapter 5 unplugged, one plugged in as COM6: Reload shows it.
    MapComName(5, "/dev/ulvo-no-such-adapter");
    PtyPair com6;
    com6.MapAs(6);
    w.findChild<QPushButton*>("reload")->click();
    EXPECT_EQ(Listed(w), (std::vector<int>{2, 6}));
}

// A COM name that stands for a network port is a tile like any other, and looking at it (the
// listing, Reload, the scan automatic mode runs) never connects: a serial server may drop its
// client for a new one.
TEST_F(StationFixture, AComNameThatStandsForANetworkPortIsATileAndLookingNeverConnects) {
    const LoopbackListener server(LoopbackListener::Mode::Listening);
    const std::string address = server.Address("rfc2217");
    MapComName(4, address);
    auto& w = Open();
    EXPECT_EQ(Listed(w), std::vector<int>{4});
    ASSERT_NE(w.Tile(4), nullptr);
    EXPECT_EQ(w.Tile(4)->DeviceText().toStdString(), address);
    EXPECT_EQ(w.Tile(4)->PhaseText(), "idle");
    const QString identity = platform::PortIdentity::Of(4);
    EXPECT_FALSE(identity.isEmpty());
    EXPECT_EQ(platform::PortIdentity::Of(4), identity);
    w.findChild<QPushButton*>("reload")->click();
    EXPECT_EQ(Listed(w), std::vector<int>{4});
    ASSERT_TRUE(PumpRoundTrip());
    EXPECT_FALSE(server.Pending()) << "the station connected to the server";

    // The check sees a connection when there is one.
    QTcpSocket client;
    client.connectToHost("127.0.0.1", server.Port());
    EXPECT_TRUE(PumpUntil([&] { return server.Pending(); }));
}

TEST_F(StationFixture, APortThatCannotBeOpenedGetsTheDownloadWindowsHint) {
    PtyPair com3;
    com3.MapAs(3);
    ASSERT_EQ(::chmod(com3.DevicePath().c_str(), 0), 0);
    // Root opens every device: the window looks at its ports with that privilege lowered.
    const Unprivileged user;
    if (!user.Lowered()) {
        GTEST_SKIP() << user.Failure();
    }
    auto& w = Open();
    EXPECT_TRUE(Listed(w).empty());
    const QString hint = QString::fromStdString(platform::PortListing::One(3).problem);
    EXPECT_TRUE(hint.startsWith(QString("COM3 (%1) is present but not accessible: ")
                                    .arg(QString::fromStdString(com3.DevicePath()))));
    EXPECT_TRUE(w.Messages().contains(hint)) << w.Messages().join("\n").toStdString();
}

TEST_F(StationFixture, ABadImageFileIsRefusedWithItsReasonBeforeAnythingIsSent) {
    auto& controller = Controller(1);
    auto& w = Open();
    const line::FirmwareChoice embedded = w.Firmware();
    const QString bad = stateHome.filePath("bad.hex");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(":10000000ZZ\n");
    f.close();

    EXPECT_FALSE(w.OpenFirmware(bad));
    EXPECT_EQ(w.Firmware().sha256, embedded.sha256);
    const QString refusal = w.Messages().filter("Image refused:").value(0);
    EXPECT_NE(refusal.indexOf(bad), -1) << w.Messages().join("\n").toStdString();
    ASSERT_EQ(boxes->Boxes().size(), 1u);
    EXPECT_EQ(boxes->Boxes()[0].title, "Open Bootloader File");
    EXPECT_EQ(w.RunningCount(), 0);
    // Workers start from the event loop: one queued for the refused image would have started by
    // now, and one that started would still be running.
    ASSERT_TRUE(PumpRoundTrip());
    EXPECT_EQ(w.RunningCount(), 0);
    EXPECT_TRUE(w.WorkerProcessIds().empty());
    EXPECT_TRUE(controller.ReceivedBytes().empty());
    EXPECT_TRUE(Records().isEmpty());
    // The label still names the built-in image and its digest.
    EXPECT_NE(w.findChild<QLabel*>("firmware")->text().indexOf(embedded.sha256.left(12)), -1);
}

TEST_F(StationFixture, AutomaticModeIsOffByDefault) {
    Controller(1);
    auto& w = Open();
    EXPECT_FALSE(w.Automatic());
    Controller(2);
    // Two ticks of the port watch would have been due before this, had it been running.
    ASSERT_TRUE(PumpPastTimersDueWithin(NoticeCeiling));
    EXPECT_EQ(w.RunningCount(), 0);
    // A download the watch started may be over already; it would have left its traces.
    EXPECT_TRUE(controllers[1]->ReceivedBytes().empty());
    EXPECT_TRUE(controllers[2]->ReceivedBytes().empty());
    EXPECT_TRUE(Records().isEmpty());
}

TEST_F(StationFixture, AWorkerThatCannotStartFailsItsTileNamingTheProgram) {
    PtyPair com1;
    com1.MapAs(1);
    window = std::make_unique<station::StationWindow>("/nonexistent/ulvo-flash");
    window->Reload();
    window->StartPort(1);
    ASSERT_TRUE(WaitFor([&] { return window->RunningCount() == 0; }));
    EXPECT_EQ(StateOf(1), State::Failed);
    EXPECT_NE(window->Tile(1)->ResultText().indexOf("/nonexistent/ulvo-flash"), -1)
        << window->Tile(1)->ResultText().toStdString();
    // No download began and none was recorded, so the shift's figures, the records', hold none.
    EXPECT_EQ(window->Shift().downloads, 0);
    EXPECT_EQ(window->Shift().failed, 0);
}

TEST_F(StationFixture, ClosingWithNothingRunningAsksNothing) {
    PtyPair com1;
    com1.MapAs(1);
    auto& w = Open();
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(boxes->Boxes().empty());
}

TEST_F(StationFixture, PortsCancelledBeforeTheirWorkerStartsGetNothing) {
    // Start all starts the workers one per event-loop turn; Cancel all in the same turn finds
    // every port still waiting.
    for (int n : {1, 2, 3}) {
        Controller(n);
    }
    auto& w = Open();
    w.StartAll();
    EXPECT_EQ(w.RunningCount(), 3);
    EXPECT_FALSE(w.findChild<QPushButton*>("openFirmware")->isEnabled());
    w.CancelAll();
    EXPECT_EQ(w.RunningCount(), 0);
    // The queued starts were due at once: had one survived the cancel, it would have started.
    ASSERT_TRUE(PumpPastTimersDueWithin(10ms));
    EXPECT_EQ(w.RunningCount(), 0);
    for (int n : {1, 2, 3}) {
        EXPECT_EQ(StateOf(n), State::Failed);
        EXPECT_EQ(w.Tile(n)->ResultText().toStdString(),
                  "Cancelled before the download began; nothing was sent.");
        EXPECT_TRUE(controllers[n]->ReceivedBytes().empty());
    }
    EXPECT_TRUE(w.WorkerProcessIds().empty());
}

} // namespace
