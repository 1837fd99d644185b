/*
 * Drives a real station window for the tests: Open builds, loads and shows it, and the other
 * helpers act on its tiles or read them, so StateOf needs an earlier Open.
 */
#include "tests/station/StationFixture.h"

#include <QLineEdit>
#include <QTest>

void StationFixture::SetUp() {
    LineFixture::SetUp();
    boxes = std::make_unique<ModalWatcher>(true);
}

void StationFixture::TearDown() {
    // Reverse of the order of making: the watcher outlives the window, and the base fixture goes
    // last.
    window.reset();
    boxes.reset();
    LineFixture::TearDown();
}

station::StationWindow& StationFixture::Open() {
    // A second call destroys the earlier window, so references to it from the first call dangle.
    window = std::make_unique<station::StationWindow>();
    window->Reload();
    window->show();
    return *window;
}

bool StationFixture::StartThreeSlowDownloads() {
    for (int n : {1, 2, 3}) {
        Controller(n, {}, std::chrono::milliseconds(20));
    }
    auto& w = Open();
    w.StartAll();
    return WaitFor([&] {
        // All three must be above zero in the same check: 5, 3 and 0 percent goes on waiting.
        return w.Tile(1)->ProgressPercent() > 0 && w.Tile(2)->ProgressPercent() > 0 &&
               w.Tile(3)->ProgressPercent() > 0;
    });
}

station::PortTile::State StationFixture::StateOf(int port) const {
    const station::PortTile* tile = window->Tile(port);
    return tile ? tile->CurrentState() : station::PortTile::State::Absent;
}

void StationFixture::Scan(station::StationWindow& w, int port, const QString& unit) {
    auto* field = w.Tile(port)->findChild<QLineEdit*>("unit");
    // A failure here leaves only Scan; the calling test runs on with the failure recorded.
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, unit);
    QTest::keyClick(field, Qt::Key_Enter);
}
