/*
 * Builds, loads and shows the window, then runs the event loop.
 */
#include "window/BootLoader.h"
#include "window/ErrorReport.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("UlvoBootLoader");
    BootLoader window;
    // After an error reported here the window still opens.
    RunHandler([&window] { window.Form_Load(); });
    window.show();
    return QApplication::exec();
}
