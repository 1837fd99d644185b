#include "tests/support/PumpUntil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <memory>
#include <thread>

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // A pass with nothing to do yields the processor to the peer the test waits for.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool PumpRoundTrip() {
    // The queued call outlives a wait that gave up; it must not write to a dead frame then.
    const auto flag = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [flag] { *flag = true; }, Qt::QueuedConnection);
    return PumpUntil([&flag] { return *flag; });
}

bool PumpPastTimersDueWithin(std::chrono::milliseconds period) {
    bool fired = false;
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&marker, &QTimer::timeout, [&fired] { fired = true; });
    marker.start(period);
    return PumpUntil([&fired] { return fired; });
}
