/*
 * Paints a progress bar straight from the palette, as base, highlighted strip, frame and centred
 * text, without calling on the widget style.
 */
#include "station/TileBar.h"

#include <QPainter>

namespace station {

TileBar::TileBar(QWidget* parent) : QProgressBar(parent) {}

void TileBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), palette().base());
    const int span = maximum() - minimum();
    if (span > 0 && value() > minimum()) {
        // Widened to 64 bits so the product cannot overflow int: a frame width of 201 at 50 of
        // 0..100 fills 100 pixels.
        const int done =
            static_cast<int>(static_cast<qint64>(frame.width() - 1) * (value() - minimum()) / span);
        painter.fillRect(QRect(frame.left() + 1, frame.top() + 1, done, frame.height() - 1),
                         palette().highlight());
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    if (isTextVisible()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}

} // namespace station
