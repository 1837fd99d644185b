/*
 * Fits a box layout into a given height by first cutting its margins and spacing, then capping
 * rows at zero height one at a time until the layout's minimum fits.
 */
#include "station/FaceRows.h"

#include <QBoxLayout>
#include <QWidget>
#include <algorithm>

namespace station {

namespace {

// A short face spends its height on rows, not on the space around and between them.
constexpr int TightMarginPx = 3;
constexpr int TightSpacingPx = 1;

} // namespace

FaceRows::FaceRows(QBoxLayout* layout, std::vector<QWidget*> leastNeededFirst)
    : layout_(layout), rows_(std::move(leastNeededFirst)), margins_(layout->contentsMargins()),
      spacing_(layout->spacing()) {}

int FaceRows::Fit(int heightPx) {
    // The layout caches its minimum size, so each measurement invalidates it first; otherwise a
    // fold just made would not count.
    const auto excess = [&] {
        layout_->invalidate();
        return std::max(0, layout_->minimumSize().height() - heightPx);
    };
    // Starting from the unfolded face lets rows come back when the tile grows.
    layout_->setContentsMargins(margins_);
    layout_->setSpacing(spacing_);
    for (QWidget* row : rows_) {
        row->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    folded_ = 0;
    if (excess() == 0) {
        return 0;
    }
    layout_->setContentsMargins(TightMarginPx, TightMarginPx, TightMarginPx, TightMarginPx);
    layout_->setSpacing(TightSpacingPx);
    for (QWidget* row : rows_) {
        if (excess() == 0) {
            return 0;
        }
        row->setMaximumHeight(0);
        ++folded_;
    }
    return excess();
}

} // namespace station
