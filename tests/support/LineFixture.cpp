/*
 * Gives a test simulated controllers, one per COM number, with data and state folders of its own.
 * Controller() starts one on demand, and TearDown() ends them all before the state variable is put
 * back and the data home goes.
 */
#include "tests/support/LineFixture.h"

#include "platform/serial/ComPortMap.h"
#include "tests/support/ControllerLink.h"
#include "tests/support/PumpUntil.h"

#include <QFile>
#include <QTest>

void LineFixture::SetUp() {
    home = std::make_unique<TempDataHome>();
    previousStateHome = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", stateHome.path().toLocal8Bit());
    // Never look at the machine's own serial devices.
    platform::ComPortMap::setAutoNumbering(false);
}

void LineFixture::TearDown() {
    controllers.clear();
    qputenv("XDG_STATE_HOME", previousStateHome);
    home.reset();
}

sim::VirtualController& LineFixture::Controller(int port, const std::string& faults,
                                                std::chrono::milliseconds blockWriteTime,
                                                std::chrono::milliseconds eraseTime) {
    sim::ControllerOptions options = UnpacedController("COM" + std::to_string(port), faults);
    options.eraseTime = eraseTime;
    options.blockWriteTime = blockWriteTime;
    options.recordTraffic = true;
    // An earlier controller on this port is destroyed before the new one is built, as both use the
    // same COM name. References to the earlier one are invalid from here on.
    controllers[port].reset();
    controllers[port] = std::make_unique<sim::VirtualController>(options);
    return *controllers[port];
}

bool LineFixture::WaitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, HangCeilingMs);
}

QStringList LineFixture::Records() const {
    QFile f(stateHome.path() + "/ulvo/downloads.jsonl");
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Skipping empty parts drops the piece after the last newline, so the list holds one entry per
    // written line.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
