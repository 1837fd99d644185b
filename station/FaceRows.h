#pragma once

#include <QMargins>
#include <vector>

class QBoxLayout;
class QWidget;

namespace station {

// The rows of a tile's face that give up their height, least needed first, when the tile is
// too short for all of them; what a row shows, and whether it is shown at all, stays its
// owner's. A tile among 64 keeps its port, its state, its unit field and its buttons.
class FaceRows {
public:
    FaceRows(QBoxLayout* layout, std::vector<QWidget*> leastNeededFirst);

    // Folds rows away until the face fits `heightPx`; a taller face gets them back. Returns by
    // how many pixels the face is still too tall with every row folded; 0 when it fits.
    int Fit(int heightPx);
    // How many rows are folded away now.
    int Folded() const { return folded_; }

private:
    QBoxLayout* layout_;
    std::vector<QWidget*> rows_;
    QMargins margins_;
    int spacing_;
    int folded_ = 0;
};

} // namespace station
