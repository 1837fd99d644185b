#include "tests/station/StationFixture.h"

#include "platform/serial/ComPortMap.h"
#include "tests/support/ControllerLink.h"
#include "tests/support/PumpUntil.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

using namespace std::chrono_literals;

void StationFixture::SetUp() {
    home = std::make_unique<TempDataHome>();
    previousStateHome = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", stateHome.path().toLocal8Bit());
    // Never look at the machine's own serial devices.
    platform::ComPortMap::setAutoNumbering(false);
    boxes = std::make_unique<ModalWatcher>(true);
}

void StationFixture::TearDown() {
    window.reset();
    controllers.clear();
    boxes.reset();
    qputenv("XDG_STATE_HOME", previousStateHome);
    home.reset();
}

sim::VirtualController& StationFixture::Controller(int port, const std::string& faults,
                                                   std::chrono::milliseconds blockWriteTime,
                                                   std::chrono::milliseconds eraseTime) {
    sim::ControllerOptions options = UnpacedController("COM" + std::to_string(port), faults);
    options.eraseTime = eraseTime;
    options.blockWriteTime = blockWriteTime;
    options.recordTraffic = true;
    controllers[port].reset();
    controllers[port] = std::make_unique<sim::VirtualController>(options);
    return *controllers[port];
}

station::StationWindow& StationFixture::Open() {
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
        return w.Tile(1)->ProgressPercent() > 0 && w.Tile(2)->ProgressPercent() > 0 &&
               w.Tile(3)->ProgressPercent() > 0;
    });
}

bool StationFixture::WaitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, HangCeilingMs);
}

station::PortTile::State StationFixture::StateOf(int port) const {
    const station::PortTile* tile = window->Tile(port);
    return tile ? tile->CurrentState() : station::PortTile::State::Absent;
}

QStringList StationFixture::Records() const {
    QFile f(stateHome.path() + "/ulvo/downloads.jsonl");
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void StationFixture::Scan(station::StationWindow& w, int port, const QString& unit) {
    auto* field = w.Tile(port)->findChild<QLineEdit*>("unit");
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, unit);
    QTest::keyClick(field, Qt::Key_Enter);
}
