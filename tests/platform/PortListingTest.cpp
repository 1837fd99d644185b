/*
 * Checks what the port listing reports for COM names against real device conditions: state,
 * target, one-line problem and whether the port is offered. The parameterized rows stage one
 * condition on COM3, then compare the single-port answer with the same port's entry in the whole
 * listing. The separate tests cover numbers below one, untouched line settings, when new devices
 * get numbers, and the upper bound. Numbering, the device source and the highest name are
 * process-wide settings, so a test that changes them for its own case puts them back.
 */
#include "platform/serial/PortListing.h"
#include "platform/serial/AccessHint.h"
#include "platform/serial/ComNameRange.h"
#include "platform/serial/ComPortMap.h"
#include "tests/support/PortRows.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/Unprivileged.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <termios.h>
#include <unistd.h>

using platform::ListedPort;
using platform::PortListing;
using platform::PortState;

namespace {

// The one wording of each row's problem, COM3 mapped in a fresh data home.
class PortListingRow : public ::testing::TestWithParam<PortRow> {
protected:
    // The whole listing numbers new devices before it reads them, so with numbering on a device of
    // the machine could take COM1, which the row test expects to be Missing.
    void SetUp() override { platform::ComPortMap::setAutoNumbering(false); }

    // Builds the full expected line from the row's kind, so a changed word or path fails the row.
    // Call it after the row is made: the Held line needs the holder's process id.
    std::string Expected(const std::string& target) const {
        const std::string named = "COM3 (" + target + ")";
        const std::string remap = " Point " + platform::ComPortMap::LinkPath(3) +
                                  " at the adapter's device and press Reload.";
        switch (GetParam().kind) {
        case PortRowKind::Free:
            return {};
        case PortRowKind::NoName:
            return "COM3 does not exist: no device is mapped to it (" +
                   platform::ComPortMap::LinkPath(3) + "). Plug the adapter in and press Reload.";
        case PortRowKind::Unplugged:
            return "COM3 does not exist: its device " + target +
                   " is not there. Plug the adapter in and press Reload.";
        case PortRowKind::Forbidden:
            return named + " is present but not accessible: " + platform::AccessHint(target) + ".";
        case PortRowKind::Held:
            return named + " is in use by sleep (process " + std::to_string(rows.HolderPid()) +
                   "): close it and try again.";
        case PortRowKind::NoHardware:
            return "COM3 does not exist: " + target + " has no hardware behind it." + remap;
        case PortRowKind::NotTerminal:
            return "COM3 is mapped to " + target + ", which is not a serial device." + remap;
        }
        return "?";
    }

    // Declared before the row maker, so it is destroyed after it and the data home outlasts
    // whatever the rows keep.
    TempDataHome home;
    PortRowMaker rows;
};

TEST_P(PortListingRow, HasItsStateAndItsOneLine) {
    const PortRow& row = GetParam();
    // The condition is staged before the row's user is taken on; that user then lasts to the end
    // of the body, so both listings are read under it.
    const std::string target = rows.Make(row, 3, home.Path());
    std::string failure;
    const auto user = UserFor(row, failure);
    if (!failure.empty()) {
        GTEST_SKIP() << failure;
    }
    const ListedPort one = PortListing::One(3);
    EXPECT_EQ(one.port, 3);
    EXPECT_EQ(one.state, row.state);
    EXPECT_EQ(one.target, target);
    EXPECT_EQ(one.problem, Expected(target));
    // A held port is still offered although it carries a problem line; the other states with a
    // problem are not.
    EXPECT_EQ(one.Offered(), row.state == PortState::Free || row.state == PortState::Held);

    // The whole listing says the same of the port, in its place among the sixteen.
    const std::vector<ListedPort> all = PortListing::All();
    ASSERT_EQ(all.size(), 16u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].port, static_cast<int>(i) + 1);
    }
    // Entries start at COM1, so index 2 is COM3.
    EXPECT_EQ(all[2].state, one.state);
    EXPECT_EQ(all[2].problem, one.problem);
    EXPECT_EQ(all[0].state, PortState::Missing);
}

INSTANTIATE_TEST_SUITE_P(Rows, PortListingRow, ::testing::ValuesIn(PortRows()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(PortListingTest, NumbersBelowOneAreNoPorts) {
    TempDataHome home;
    EXPECT_EQ(PortListing::One(0).state, PortState::Missing);
    EXPECT_EQ(PortListing::One(-3).state, PortState::Missing);
}

TEST(PortListingTest, ChangesNoLineSetting) {
    TempDataHome home;
    PtyPair pty;
    pty.MapAs(2);
    const int fd = ::open(pty.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios before{};
    tcgetattr(fd, &before);
    cfsetspeed(&before, B4800);
    tcsetattr(fd, TCSANOW, &before);
    // Read back because tcsetattr reports success even if only some of the changes took effect;
    // the comparison needs what the terminal really holds.
    tcgetattr(fd, &before);

    // Free is expected while this test has the device open itself: its own descriptor does not
    // make the port Held.
    EXPECT_EQ(PortListing::One(2).state, PortState::Free);

    termios after{};
    tcgetattr(fd, &after);
    ::close(fd);
    EXPECT_EQ(cfgetospeed(&after), B4800);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(PortListingTest, TheWholeListingNumbersNewDevicesFirstAndOnePortDoesNot) {
    TempDataHome home;
    // The tests' main switches numbering off for every test process; this one is about when the
    // listing numbers, with a pseudo-terminal as the only device there is.
    ScopedVariable numberingSwitch{platform::ComPortMap::AutoNumberingVariable, std::nullopt};
    platform::ComPortMap::setAutoNumbering(true);
    PtyPair pty;
    platform::ComPortMap::setDeviceSource([&pty] { return std::vector{pty.DevicePath()}; });

    // Must come before the whole listing, which gives the pseudo-terminal the name COM1;
    // afterwards this could no longer be Missing.
    EXPECT_EQ(PortListing::One(1).state, PortState::Missing);
    const std::vector<ListedPort> all = PortListing::All();
    // Put back ahead of the assertions, since a failing ASSERT leaves the function at once and the
    // source would keep a reference to a destroyed pty.
    platform::ComPortMap::setDeviceSource(nullptr);
    platform::ComPortMap::setAutoNumbering(false);
    ASSERT_EQ(all.size(), 16u);
    EXPECT_EQ(all[0].state, PortState::Free);
    EXPECT_EQ(all[0].target, pty.DevicePath());
}

// The program hands the listing station.conf's highest COM name at start.
TEST(PortListingTest, ListsUpToTheHighestItIsHanded) {
    TempDataHome home;
    platform::ComPortMap::setAutoNumbering(false);
    PtyPair top;
    top.MapAs(64);
    PtyPair above;
    // One past the bound set below: mapped, yet the list must end at COM64.
    above.MapAs(65);
    platform::ComNameRange::setHighest(64);
    const std::vector<ListedPort> all = PortListing::All();
    platform::ComNameRange::setHighest(platform::ComNameRange::DefaultHighest);
    ASSERT_EQ(all.size(), 64u);
    EXPECT_EQ(all.back().port, 64);
    EXPECT_EQ(all.back().state, PortState::Free);
    EXPECT_EQ(PortListing::All().size(), 16u);
}
