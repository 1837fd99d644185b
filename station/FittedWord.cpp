#include "station/FittedWord.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace station {

namespace {

// The size the word is measured at before it is scaled to its box; large, so rounding is small.
constexpr int MeasurePx = 200;
// Room left on each side, so the letters never touch the tile's edge.
constexpr double FillShare = 0.92;
constexpr int SmallestPx = 6;

QFont Bold(QFont font, int pixels) {
    font.setBold(true);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

FittedWord::FittedWord(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FittedWord::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    update();
}

QFont FittedWord::FittedFont() const {
    if (text_.isEmpty() || width() <= 0 || height() <= 0) {
        return Bold(font(), SmallestPx);
    }
    // The ink of the word, not its advance and line height: capitals have no descender, and a
    // box as high as the line would leave them floating small.
    const QRectF ink = QFontMetricsF(Bold(font(), MeasurePx)).tightBoundingRect(text_);
    if (ink.width() <= 0 || ink.height() <= 0) {
        return Bold(font(), SmallestPx);
    }
    const double scale =
        std::min(width() * FillShare / ink.width(), height() * FillShare / ink.height());
    return Bold(font(), std::max(SmallestPx, static_cast<int>(MeasurePx * scale)));
}

QSize FittedWord::sizeHint() const {
    return {120, 48};
}

QSize FittedWord::minimumSizeHint() const {
    return {20, 16};
}

void FittedWord::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = FittedFont();
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    // Centred on its ink, so the word sits in the middle of the box however its font places it.
    const QRectF ink = QFontMetricsF(font).tightBoundingRect(text_);
    const QPointF origin(rect().center().x() + 0.5 - ink.center().x(),
                         rect().center().y() + 0.5 - ink.center().y());
    painter.drawText(origin, text_);
}

} // namespace station
