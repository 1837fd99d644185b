// The station's tiles and messages over the rows every program's port listing is tested with:
// each row shows as the listing says, in the listing's one wording.
#include "tests/station/StationFixture.h"

#include "platform/serial/PortListing.h"
#include "station/PortTile.h"
#include "tests/support/PortRows.h"
#include "tests/support/Unprivileged.h"

#include <QRegularExpression>
#include <optional>

namespace {

class StationPortRow : public StationFixture, public ::testing::WithParamInterface<PortRow> {};

TEST_P(StationPortRow, IsATileOrToldInTheListingsWords) {
    const PortRow& row = GetParam();
    const ListedRow made(row, 4, home->Path());
    if (!made.failure.empty()) {
        GTEST_SKIP() << made.failure;
    }
    const std::string& target = made.target;
    const platform::ListedPort& listed = made.listed;
    ASSERT_EQ(listed.state, row.state);
    auto& w = Open();

    const bool offered =
        row.state == platform::PortState::Free || row.state == platform::PortState::Held;
    ASSERT_EQ(w.Ports(), offered ? std::vector<int>{4} : std::vector<int>{});
    if (offered) {
        EXPECT_EQ(w.Tile(4)->DeviceText().toStdString(), target);
    }
    const QString problem = QString::fromStdString(listed.problem);
    // Only a port closed to the user is told of: it has no tile. Without any tile the station
    // says so.
    const QStringList expected = row.state == platform::PortState::Forbidden
                                     ? QStringList{problem, "No serial ports found."}
                                 : offered ? QStringList{}
                                           : QStringList{"No serial ports found."};
    EXPECT_EQ(w.Messages().filter(QRegularExpression("COM4|No serial ports")), expected)
        << w.Messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, StationPortRow, ::testing::ValuesIn(PortRows()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
