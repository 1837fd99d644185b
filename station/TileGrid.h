#pragma once

#include <QSize>
#include <QWidget>
#include <vector>

namespace station {

// The station's port tiles in as many columns and rows as their count and the space allow, each
// tile as large as that grid lets it be, so every tile is in view without a scroll bar: four
// tiles side by side in two rows at the window's first size, sixteen at 1280x720, 64 at
// 1920x1080. A tile is given any size down to Compact; it shows less of itself when small.
class TileGrid : public QWidget {
    Q_OBJECT
public:
    // The shape a tile reads best in, and the smallest one a tile still works in (its port, its
    // state word, its unit field and its buttons).
    static constexpr QSize PreferredTile{270, 210};
    static constexpr QSize CompactTile{130, 86};
    static constexpr int GapPx = 6;

    struct Arrangement {
        int columns = 1;
        int rows = 1;
        QSize tile;
    };
    // The columns and rows that give `count` tiles the largest size in `area` for the shape
    // they read best in.
    static Arrangement Arrange(int count, QSize area);

    explicit TileGrid(QWidget* parent = nullptr);

    // Takes the tiles in this order (port order) and places them; the grid does not own them.
    void setTiles(const std::vector<QWidget*>& tiles);
    const Arrangement& Current() const { return current_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place();

    std::vector<QWidget*> tiles_;
    Arrangement current_;
};

} // namespace station
