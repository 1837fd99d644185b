// The station read at a glance: however many ports it has, up to what its window size carries,
// every tile is in view without a scroll bar. Ports are pseudo-terminals mapped as COM names in
// the test's own data folder.
#include "platform/serial/ComNameRange.h"
#include "station/PortTile.h"
#include "station/StationWindow.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PumpUntil.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

struct LayoutRow {
    const char* name;
    int ports;
    // Empty: the window's own first size.
    QSize window;
};

class TilesInView : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(TilesInView, EveryTileIsInTheWindowAndNothingScrolls) {
    const LayoutRow& row = GetParam();
    // A station of more ports says so in its station.conf ([ports] highest=), which its main
    // hands to the port listing.
    platform::ComNameRange::setHighest(std::max(row.ports, platform::ComNameRange::DefaultHighest));
    const std::shared_ptr<void> lowered(nullptr, [](void*) {
        platform::ComNameRange::setHighest(platform::ComNameRange::DefaultHighest);
    });
    std::vector<std::unique_ptr<PtyPair>> lines;
    for (int n = 1; n <= row.ports; ++n) {
        lines.push_back(std::make_unique<PtyPair>());
        lines.back()->MapAs(n);
    }
    station::StationWindow window;
    window.Reload();
    ASSERT_EQ(window.Ports().size(), static_cast<std::size_t>(row.ports));
    if (!row.window.isEmpty()) {
        window.resize(row.window);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, HangCeilingMs));
    // Layouts settle in posted requests; the round trip delivers every one posted before it.
    ASSERT_TRUE(PumpRoundTrip());

    const auto* scroll = window.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    const QRect seen(scroll->viewport()->mapTo(&window, QPoint(0, 0)), scroll->viewport()->size());
    ASSERT_TRUE(window.rect().contains(seen)) << "the tile area leaves the window";
    for (int n = 1; n <= row.ports; ++n) {
        const station::PortTile* tile = window.Tile(n);
        const QRect at(tile->mapTo(&window, QPoint(0, 0)), tile->size());
        EXPECT_TRUE(seen.contains(at))
            << "COM" << n << " at " << at.x() << "," << at.y() << " " << at.width() << "x"
            << at.height() << " outside " << seen.width() << "x" << seen.height();
        EXPECT_TRUE(tile->isVisible()) << "COM" << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TilesInView,
                         ::testing::Values(LayoutRow{"FourAtTheFirstSize", 4, QSize()},
                                           LayoutRow{"SixteenAt1280x720", 16, QSize(1280, 720)},
                                           LayoutRow{"SixtyFourAt1920x1080", 64,
                                                     QSize(1920, 1080)}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
