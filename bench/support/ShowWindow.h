#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

namespace bench {

// Shows the window and lets the event loop run until the platform has exposed it (at most 5 s),
// so that what is measured next paints as a window on screen does.
inline void ShowWindow(QWidget& window) {
    window.show();
    QElapsedTimer exposing;
    exposing.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) &&
           exposing.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

} // namespace bench
