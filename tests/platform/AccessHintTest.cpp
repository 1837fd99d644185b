// The hint a technician reads when a port is there but may not be opened: it names the
// device's real group, or says the device is not meant for users.
#include "platform/serial/AccessHint.h"
#include "platform/serial/PortErrors.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

// Checks the wording of two kinds of serial-port message by comparing whole strings, so a change
// to the punctuation alone fails a test. Table rows feed a group number, permission bits and a
// group name straight to AccessHintFor, so those cases need no real device or group. The plain
// tests below cover a path that cannot be examined and the text for a port already in use.
struct HintCase {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    gid_t group;
    // Permission bits only; the test body adds the character-device type, as stat would report it.
    mode_t mode;
    const char* groupName;
    std::string hint;
};

std::string JoinGroup(const std::string& group) {
    return "add your user to the '" + group + "' group and log in again";
}

// How the hint ends for a device that is not meant for users.
const std::string NotForUsers = "so it is not meant for users: ask the administrator for a udev "
                                "rule that gives your user access";

class AccessHintFromStat : public ::testing::TestWithParam<HintCase> {};

TEST_P(AccessHintFromStat, NamesTheGroupOrWhomToAsk) {
    const HintCase& k = GetParam();
    EXPECT_EQ(platform::AccessHintFor(k.group, S_IFCHR | k.mode, k.groupName), k.hint);
}

// The middle octal digit decides for ordinary groups: 6 and 7 include both read and write, while 4
// and 0 do not. Group 0 is refused even with 0660.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessHintFromStat,
    ::testing::Values(
        HintCase{"Dialout", 20, 0660, "dialout", JoinGroup("dialout")},
        HintCase{"Uucp", 14, 0660, "uucp", JoinGroup("uucp")},
        HintCase{"GroupWithoutAName", 4242, 0660, "", JoinGroup("4242")},
        HintCase{"GroupMayAlsoRunIt", 20, 0670, "dialout", JoinGroup("dialout")},
        HintCase{"RootGroup", 0, 0600, "root",
                 "the device belongs to the group 'root', " + NotForUsers},
        HintCase{"RootGroupEvenWhenItMayReadAndWrite", 0, 0660, "root",
                 "the device belongs to the group 'root', " + NotForUsers},
        HintCase{"GroupMayOnlyRead", 20, 0640, "dialout",
                 "the device's group 'dialout' may not read and write it, " + NotForUsers},
        HintCase{"GroupMayNothing", 5, 0600, "tty",
                 "the device's group 'tty' may not read and write it, " + NotForUsers}),
    [](const auto& info) { return info.param.name; });

TEST(AccessHint, AMissingDeviceGetsTheUsualGroup) {
    // With no device to take a group from, the hint falls back on dialout.
    EXPECT_EQ(platform::AccessHint("/nonexistent/ttyUSB7"), JoinGroup("dialout"));
}

TEST(InUseText, NamesTheHolderAndForModemManagerTheRemedy) {
    using platform::port_errors::InUseText;
    // An empty holder name with process 0 means the holder is unknown, so no process number
    // appears.
    EXPECT_EQ(InUseText("COM3", "/dev/ttyACM0", "", 0),
              "COM3 (/dev/ttyACM0) is in use by another program: close it and try again.");
    EXPECT_EQ(InUseText("COM3", "/dev/ttyACM0", "minicom", 4321),
              "COM3 (/dev/ttyACM0) is in use by minicom (process 4321): close it and try again.");
    EXPECT_EQ(InUseText("COM3", "/dev/ttyACM0", "ModemManager", 812),
              "COM3 (/dev/ttyACM0) is in use by ModemManager (process 812): keep ModemManager "
              "away from the adapter with a udev rule that sets ENV{ID_MM_DEVICE_IGNORE}=\"1\" "
              "for it, or stop the service (sudo systemctl stop ModemManager), and try again.");
}

} // namespace
