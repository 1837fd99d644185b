/*
 * Lays tiles out by trying column counts and keeping the one with the largest scale against the
 * preferred shape. setTiles and resizeEvent both end in Place, which works the arrangement out
 * again and sets each tile's geometry itself, with no QLayout. The size hints come from a separate
 * square-ish grid and depend on the tile count alone.
 */
#include "station/TileGrid.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace station {

namespace {

// `count` tiles of one size in a square-ish grid. Of compact tiles, it is the size below which
// the grid gives up shrinking them and the window's scroll area takes over.
QSize SquareGrid(int count, QSize tile) {
    // Five tiles give ceil(2.24) = 3 columns and (5 + 2) / 3 = 2 rows; the floor of 1 keeps a
    // count of 0 from dividing by zero.
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(count))));
    const int rows = std::max(1, (count + columns - 1) / columns);
    return {columns * tile.width() + (columns - 1) * TileGrid::GapPx,
            rows * tile.height() + (rows - 1) * TileGrid::GapPx};
}

} // namespace

TileGrid::Arrangement TileGrid::Arrange(int count, QSize area) {
    Arrangement best;
    if (count <= 0) {
        return best;
    }
    double bestScale = -1;
    for (int columns = 1; columns <= count; ++columns) {
        const int rows = (count + columns - 1) / columns;
        // A column that would stay empty gives the tiles nothing.
        if (columns > 1 && (rows - 1) * columns >= count) {
            continue;
        }
        const int width = (area.width() - (columns - 1) * GapPx) / columns;
        const int height = (area.height() - (rows - 1) * GapPx) / rows;
        const double scale = std::min(static_cast<double>(width) / PreferredTile.width(),
                                      static_cast<double>(height) / PreferredTile.height());
        // Strictly greater, so on a tie the arrangement with fewer columns stays.
        if (scale > bestScale) {
            bestScale = scale;
            best = {columns, rows, QSize(std::max(width, 0), std::max(height, 0))};
        }
    }
    return best;
}

TileGrid::TileGrid(QWidget* parent) : QWidget(parent) {}

void TileGrid::setTiles(const std::vector<QWidget*>& tiles) {
    tiles_ = tiles;
    for (QWidget* tile : tiles_) {
        if (tile->parentWidget() != this) {
            tile->setParent(this);
        }
        tile->show();
    }
    updateGeometry();
    // Placed here as well, since new tiles need not bring a resize event.
    Place();
}

QSize TileGrid::sizeHint() const {
    return SquareGrid(static_cast<int>(tiles_.size()), PreferredTile);
}

QSize TileGrid::minimumSizeHint() const {
    return tiles_.empty() ? QSize(0, 0) : SquareGrid(static_cast<int>(tiles_.size()), CompactTile);
}

void TileGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Place();
}

void TileGrid::Place() {
    current_ = Arrange(static_cast<int>(tiles_.size()), size());
    // Tiles stop shrinking at CompactTile, while current_ keeps the size Arrange computed.
    const QSize tile = current_.tile.expandedTo(CompactTile);
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        // Row by row: index 5 in 4 columns lands in column 1, row 1.
        const int column = static_cast<int>(i) % current_.columns;
        const int row = static_cast<int>(i) / current_.columns;
        tiles_[i]->setGeometry(column * (tile.width() + GapPx), row * (tile.height() + GapPx),
                               tile.width(), tile.height());
    }
}

} // namespace station
