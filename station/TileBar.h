#pragma once

#include <QProgressBar>

namespace station {

// A tile's progress bar, painted flat: a frame, the part written and the percent. Sixty-four
// tiles each move on a percent every few seconds; the style's own bar (gradients, rounded
// corners) cost the station more processor time than all else it draws together.
class TileBar : public QProgressBar {
public:
    explicit TileBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace station
