/*
 * Hands control to Qt's event dispatcher on the calling thread, so handlers run nested inside the
 * caller's stack.
 */
#include "platform/toolkit/EventPump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace platform {

void DoEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace platform
