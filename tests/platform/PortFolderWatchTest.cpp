// The watch that tells the station when to read its COM names again: a name made or removed,
// and a controller's pseudo-terminal going away behind its name, each said by the kernel.
#include "platform/serial/PortFolderWatch.h"
#include "platform/serial/ComPortMap.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDataHome.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

class PortFolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ComPortMap::setAutoNumbering(false); }
    void TearDown() override { platform::ComPortMap::setAutoNumbering(true); }

    TempDataHome data_;
};

TEST_F(PortFolderWatchTest, SaysWhenANameIsMadeAndWhenItsDeviceGoes) {
    platform::PortFolderWatch watch;
    QSignalSpy changed(&watch, &platform::PortFolderWatch::Changed);
    watch.Start();
    auto controller = std::make_unique<PtyPair>();
    controller->MapAs(3);
    ASSERT_TRUE(changed.wait(HangCeilingMs)) << "a new COM name went unseen";
    // Now that COM3 leads to a pseudo-terminal, its folder is watched too.
    EXPECT_TRUE(watch.Folders().contains("/dev/pts")) << watch.Folders().join(' ').toStdString();

    changed.clear();
    // The controller ends and its pseudo-terminal goes; the name stays, dangling.
    controller.reset();
    ASSERT_TRUE(changed.wait(HangCeilingMs)) << "a device gone behind its name went unseen";

    changed.clear();
    ASSERT_EQ(::unlink(platform::ComPortMap::LinkPath(3).c_str()), 0);
    ASSERT_TRUE(changed.wait(HangCeilingMs)) << "a removed COM name went unseen";
}

TEST_F(PortFolderWatchTest, AStoppedWatchWatchesNothing) {
    platform::PortFolderWatch watch;
    watch.Start();
    EXPECT_FALSE(watch.Folders().isEmpty());
    watch.Stop();
    EXPECT_TRUE(watch.Folders().isEmpty());
    EXPECT_FALSE(watch.Running());
}

} // namespace
