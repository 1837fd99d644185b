#include "station/FaceRows.h"

#include <QBoxLayout>
#include <QWidget>

namespace station {

namespace {

// A short face spends its height on rows, not on the space around and between them.
constexpr int TightMarginPx = 3;
constexpr int TightSpacingPx = 1;

} // namespace

FaceRows::FaceRows(QBoxLayout* layout, std::vector<QWidget*> leastNeededFirst)
    : layout_(layout), rows_(std::move(leastNeededFirst)), margins_(layout->contentsMargins()),
      spacing_(layout->spacing()) {}

void FaceRows::Fit(int heightPx) {
    const auto fits = [&] {
        layout_->invalidate();
        return layout_->minimumSize().height() <= heightPx;
    };
    layout_->setContentsMargins(margins_);
    layout_->setSpacing(spacing_);
    for (QWidget* row : rows_) {
        row->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    folded_ = 0;
    if (fits()) {
        return;
    }
    layout_->setContentsMargins(TightMarginPx, TightMarginPx, TightMarginPx, TightMarginPx);
    layout_->setSpacing(TightSpacingPx);
    for (QWidget* row : rows_) {
        if (fits()) {
            return;
        }
        row->setMaximumHeight(0);
        ++folded_;
    }
}

} // namespace station
