// The window's port box and message list over the rows every program's port listing is tested
// with: each row shows as the listing says, in the listing's one wording.
#include "tests/window/WindowFixture.h"

#include "link/TComm.h"
#include "platform/serial/PortListing.h"
#include "tests/support/PortRows.h"
#include "tests/support/Unprivileged.h"

#include <optional>

namespace {

class WindowPortRow : public WindowFixture, public ::testing::WithParamInterface<PortRow> {};

TEST_P(WindowPortRow, IsOfferedOrToldInTheListingsWords) {
    const PortRow& row = GetParam();
    // COM1 is free in every row, so the window always opens a port of its own first.
    MapPorts({1});
    const ListedRow made(row, 2, home->Path());
    if (!made.failure.empty()) {
        GTEST_SKIP() << made.failure;
    }
    const platform::ListedPort& listed = made.listed;
    ASSERT_EQ(listed.state, row.state);
    Start();

    const bool offered =
        row.state == platform::PortState::Free || row.state == platform::PortState::Held;
    EXPECT_EQ(BoxItems().contains("COM2"), offered) << BoxItems().join(' ').toStdString();
    const QString problem = QString::fromStdString(listed.problem);
    // Only a port closed to the user is told of in the list: it is missing from the box.
    EXPECT_EQ(Lines().contains(problem), row.state == platform::PortState::Forbidden)
        << Lines().join('\n').toStdString();
    EXPECT_TRUE(boxes->Boxes().empty());
    if (!offered) {
        return;
    }
    // Choosing an offered port opens it, or says in the same words why it cannot.
    Box()->setCurrentIndex(BoxItems().indexOf("COM2"));
    if (row.state == platform::PortState::Free) {
        EXPECT_TRUE(boxes->Boxes().empty());
        EXPECT_TRUE(window->Link()->PortOpen());
    } else {
        ASSERT_EQ(boxes->Boxes().size(), 1u);
        EXPECT_EQ(boxes->Boxes()[0].title, "COM2");
        EXPECT_TRUE(boxes->Boxes()[0].text.contains(problem))
            << boxes->Boxes()[0].text.toStdString();
        EXPECT_FALSE(window->Link()->PortOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowPortRow, ::testing::ValuesIn(PortRows()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
