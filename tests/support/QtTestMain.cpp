// GoogleTest main with a QApplication, so tests can use widgets, timers and the event loop.
// Every test process gets a fresh private XDG_DATA_HOME before anything reads it.
#include "tests/support/TempDataHome.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TempDataHome dataHome;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
