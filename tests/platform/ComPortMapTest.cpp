#include "platform/serial/ComPortMap.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/SerialTestHelpers.h"
#include "tests/support/TempDataHome.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ComPortMap;

namespace {

class ComPortMapTest : public ::testing::Test {
protected:
    void SetUp() override { ComPortMap::setAutoNumbering(true); }
    void TearDown() override {
        ComPortMap::setDeviceSource(nullptr);
        ComPortMap::setAutoNumbering(false);
    }
    void Devices(std::vector<std::string> list) {
        ComPortMap::setDeviceSource([list] { return list; });
    }
    std::string Link(int n) const {
        return QFileInfo(QString::fromStdString(ComPortMap::LinkPath(n)))
            .symLinkTarget()
            .toStdString();
    }

    TempDataHome home;
    // The tests' main switches numbering off for every test process and its children; these
    // rows are about numbering itself.
    ScopedVariable numberingSwitch{ComPortMap::AutoNumberingVariable, std::nullopt};
};

} // namespace

TEST_F(ComPortMapTest, NamesLiveUnderTheDataHome) {
    EXPECT_EQ(ComPortMap::PortsDir(), home.Path() + "/ulvo/ports");
    EXPECT_FALSE(ComPortMap::TargetFor(4));
    MapComName(4, "/dev/ttyUSB4");
    EXPECT_EQ(ComPortMap::TargetFor(4), "/dev/ttyUSB4") << "a dangling name still names its device";
    // A link written by hand with a relative target resolves against the ports folder.
    ASSERT_EQ(::symlink("../ttyRel", (home.PortsDir() + "/COM5").c_str()), 0);
    EXPECT_EQ(ComPortMap::TargetFor(5), home.Path() + "/ulvo/ttyRel");
    // A target that names no file is handed on as written, not made a path.
    MapComName(6, "tcp://line-server:4001");
    EXPECT_EQ(ComPortMap::TargetFor(6), "tcp://line-server:4001");
    // So is an address with its "://" mistyped: made a path, it would read as an unplugged
    // adapter.
    MapComName(7, "rfc2217:/line-server:3001");
    EXPECT_EQ(ComPortMap::TargetFor(7), "rfc2217:/line-server:3001");
    EXPECT_FALSE(ComPortMap::TargetFor(0));
    EXPECT_EQ(ComPortMap::MappedNumbers(), (std::vector<int>{4, 5, 6, 7}));
}

TEST_F(ComPortMapTest, NewDevicesGetTheLowestFreeNumbersOnceInAPrivateFolder) {
    PtyPair a, b, c;
    // COM1 belongs to an unplugged adapter and keeps its number.
    QDir().mkpath(QString::fromStdString(home.Path() + "/ulvo"));
    Devices({a.DevicePath(), b.DevicePath()});
    ComPortMap::AssignNewDevices();
    struct stat st {};
    ASSERT_EQ(::stat(ComPortMap::PortsDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Link(1), a.DevicePath());
    EXPECT_EQ(Link(2), b.DevicePath());

    // The adapter on COM1 is unplugged (its link stays); a new one arrives, then it returns.
    ::unlink(ComPortMap::LinkPath(1).c_str());
    MapComName(1, "/nonexistent/ttyUSB0");
    Devices({b.DevicePath(), c.DevicePath()});
    ComPortMap::AssignNewDevices();
    ComPortMap::AssignNewDevices();
    EXPECT_EQ(Link(1), "/nonexistent/ttyUSB0");
    EXPECT_EQ(Link(2), b.DevicePath());
    EXPECT_EQ(Link(3), c.DevicePath());
    EXPECT_FALSE(ComPortMap::TargetFor(4)) << "a device got a second name";
}

TEST_F(ComPortMapTest, PhantomUartsGetNoNumberAndSwitchedOffNumberingDoesNothing) {
    LockedPty phantom;
    PtyPair real;
    Devices({phantom.DevicePath(), "/nonexistent/ttyS7", real.DevicePath()});
    ComPortMap::setAutoNumbering(false);
    ComPortMap::AssignNewDevices();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(ComPortMap::PortsDir())));

    ComPortMap::setAutoNumbering(true);
    ComPortMap::AssignNewDevices();
    EXPECT_EQ(Link(1), real.DevicePath());
    EXPECT_FALSE(ComPortMap::TargetFor(2));
}

TEST_F(ComPortMapTest, AHandMadeNameIsRespected) {
    PtyPair a;
    a.MapAs(7);
    Devices({a.DevicePath()});
    ComPortMap::AssignNewDevices();
    EXPECT_FALSE(ComPortMap::TargetFor(1));
    EXPECT_EQ(Link(7), a.DevicePath());
}

namespace {

struct SwitchCase {
    const char* name;
    std::optional<std::string> value;
    bool numbers;
};

void PrintTo(const SwitchCase& row, std::ostream* out) {
    *out << row.name;
}

class ComPortMapSwitchTest : public ComPortMapTest,
                             public ::testing::WithParamInterface<SwitchCase> {};

} // namespace

// The environment switch holds over the program's own setting, so a parent that sets it keeps
// every program it starts away from the machine's devices; anything but an "off" word leaves the
// default, numbering, in place.
TEST_P(ComPortMapSwitchTest, TheEnvironmentSwitchTurnsNumberingOff) {
    const SwitchCase& row = GetParam();
    ScopedVariable variable(ComPortMap::AutoNumberingVariable, row.value);
    PtyPair device;
    Devices({device.DevicePath()});
    EXPECT_EQ(ComPortMap::AutoNumbering(), row.numbers);
    ComPortMap::AssignNewDevices();
    if (row.numbers) {
        EXPECT_EQ(Link(1), device.DevicePath());
    } else {
        EXPECT_FALSE(ComPortMap::TargetFor(1));
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(ComPortMap::PortsDir())))
            << "switched off, numbering must not even make its folder";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, ComPortMapSwitchTest,
    ::testing::Values(SwitchCase{"Unset", std::nullopt, true}, SwitchCase{"Zero", "0", false},
                      SwitchCase{"Off", "off", false},
                      SwitchCase{"FalseInCapitals", "FALSE", false},
                      SwitchCase{"No", " no ", false}, SwitchCase{"One", "1", true},
                      SwitchCase{"Empty", "", true}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });
