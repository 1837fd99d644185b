#include "station/LineBox.h"

#include <QLabel>

namespace station {

LineBox::LineBox(QLabel* label, QWidget* parent) : QWidget(parent), label_(label) {
    label_->setParent(this);
    label_->setWordWrap(false);
    // The tile gives the line its width; its height is one line of the label's font.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize LineBox::sizeHint() const {
    return {0, label_->fontMetrics().height() + 2 * (label_->margin() + label_->frameWidth())};
}

QSize LineBox::minimumSizeHint() const {
    return sizeHint();
}

void LineBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    label_->setGeometry(rect());
}

} // namespace station
