// GoogleTest main with a QApplication, so tests can use widgets, timers and the event loop.
// Every test process gets a fresh private XDG_DATA_HOME and station configuration folders (no
// approved-image list and no lock) before anything reads them, and automatic COM numbering off,
// in itself and in every program it starts: no test may look at the machine's own serial
// devices. A machine's own /etc/ulvo/station.conf still holds over the test's system folder
// (TempConfigHome says how tests live with that). ComPortMapTest turns numbering on for its own
// rows.
#include "platform/serial/ComPortMap.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/TempDataHome.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TempDataHome dataHome;
    TempConfigHome configHome;
    platform::ComPortMap::setAutoNumbering(false);
    qputenv(platform::ComPortMap::AutoNumberingVariable, "0");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
