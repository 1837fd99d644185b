// ulvo-station --kiosk on an X server with no window manager, as a line's kiosk session often
// is: nobody acts on a request for full screen there, so the window must take the screen itself.
#include "tests/support/FlashProcesses.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/XvfbServer.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <string>

namespace {

using flash_test::ProgramEnvironment;
using flash_test::ProgramPath;

struct ScreenRow {
    const char* name;
    QSize screen;
};

// Runs xdotool against the display; its standard output, trimmed, or empty when it failed.
QString XdoTool(const QString& display, const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    tool.setProcessEnvironment(environment);
    tool.start("xdotool", arguments);
    if (!tool.waitForFinished(HangCeilingMs) || tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished(HangCeilingMs);
        return {};
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

class KioskScreen : public ::testing::TestWithParam<ScreenRow> {};

TEST_P(KioskScreen, FillsTheScreenWithoutAWindowManager) {
    for (const char* tool : {"Xvfb", "xdotool"}) {
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
            << tool << " is not installed: scripts/setup installs it";
    }
    const QSize screen = GetParam().screen;
    XvfbServer x(screen);
    ASSERT_TRUE(x.Started()) << "Xvfb did not start";

    QProcess station;
    QProcessEnvironment environment = ProgramEnvironment();
    environment.insert("DISPLAY", x.Display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    station.setProcessEnvironment(environment);
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(ProgramPath("ulvo-station"), {"--kiosk"});
    ASSERT_TRUE(station.waitForStarted(HangCeilingMs));

    // --sync returns once the window is mapped; the station sets its size before it maps it.
    const QString window =
        XdoTool(x.Display(), {"search", "--sync", "--onlyvisible", "--name", "^Ulvo Station$"})
            .section('\n', 0, 0);
    ASSERT_FALSE(window.isEmpty()) << "the station's window did not appear";
    const QString geometry = XdoTool(x.Display(), {"getwindowgeometry", "--shell", window});
    station.terminate();
    ASSERT_TRUE(station.waitForFinished(HangCeilingMs));

    const QString size = QString("WIDTH=%1\nHEIGHT=%2").arg(screen.width()).arg(screen.height());
    EXPECT_TRUE(geometry.contains(size)) << geometry.toStdString();
    EXPECT_TRUE(geometry.contains("X=0\nY=0")) << geometry.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, KioskScreen,
                         ::testing::Values(ScreenRow{"At1280x720", QSize(1280, 720)},
                                           ScreenRow{"At1920x1080", QSize(1920, 1080)}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
