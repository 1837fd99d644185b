// scripts/demo as a new user without a display meets it, run on this build (no set-up): the
// window under a virtual X server against the virtual controller, the button pressed for them,
// a few lines printed and a screenshot saved. An adapter attached changes nothing without a
// display: a window cannot open, so the demo must not try.
#include "tests/support/RunScript.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Case {
    const char* name;
    // A node named as a USB serial adapter in the folder the demo looks for adapters in.
    bool adapter;
    // The first line the demo prints.
    std::string first;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class DemoScriptTest : public ::testing::TestWithParam<Case> {};

TEST_P(DemoScriptTest, RunsHeadlessToTheEndInAFewLines) {
    const Case& c = GetParam();
    for (const char* tool : {"xvfb-run", "xauth", "xdotool", "import"}) {
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
            << tool << " is not installed: scripts/setup installs it";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString adapters = dir.path() + "/dev";
    ASSERT_TRUE(QDir().mkpath(adapters));
    if (c.adapter) {
        QFile node(adapters + "/ttyUSB0");
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("ULVO_DEMO_BIN", ULVO_BIN_DIR);
    environment.insert("ULVO_DEMO_DIR", dir.path());
    environment.insert("ULVO_DEMO_DEV", adapters);
    ScriptResult result;
    ASSERT_NO_FATAL_FAILURE(RunScript("demo", {}, environment, result));

    ASSERT_EQ(result.exit, 0) << result.out << result.err;
    EXPECT_EQ(result.out.rfind(c.first, 0), 0u) << result.out;
    EXPECT_NE(result.out.find("1 download complete, last ok"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Screenshot of the window: "), std::string::npos) << result.out;
    EXPECT_LE(std::count(result.out.begin(), result.out.end(), '\n'), 5) << result.out;
    // The window's own messages are kept in the demo's folder, not shown.
    EXPECT_EQ(result.err, "");
    QFile shot(dir.path() + "/demo.png");
    ASSERT_TRUE(shot.open(QIODevice::ReadOnly)) << "no screenshot";
    EXPECT_EQ(shot.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DemoScriptTest,
    ::testing::Values(Case{"NoAdapter", false, "No display: the window runs under a virtual X"},
                      Case{"AdapterWithoutDisplay", true,
                           "Serial adapter found, but no display (DISPLAY is unset): running the "
                           "demo headless"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
