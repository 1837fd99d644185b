/*
 * Draws the shift's counts as horizontal bars, painted directly without child widgets. Show copies
 * the figures and asks for a new layout and a repaint; sizeHint then takes the height from
 * RowCount, and paintEvent draws those rows from top to bottom. RowCount and paintEvent must agree
 * on the rows: one painted but not counted would fall below the hinted height.
 */
#include "station/ShiftPicture.h"

#include <QPainter>
#include <algorithm>

namespace station {

namespace {

constexpr int Width = 300;
constexpr int Margin = 6;
constexpr int LabelWidth = 130;
constexpr int CountWidth = 40;
// Above the bars: the title line and a gap.
constexpr int TitleRows = 1;

const QColor PassedColour(0x1e7b34);
const QColor FailedColour(0xb3261e);
const QColor CauseColour(0x8a5a00);

struct Bar {
    QString label;
    int count;
    QColor colour;
};

} // namespace

ShiftPicture::ShiftPicture(QWidget* parent) : QWidget(parent) {
    setObjectName("shiftPicture");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void ShiftPicture::Show(const line::ShiftFigures& figures) {
    figures_ = figures;
    // The number of causes decides the height, so the layout has to ask for the size hint again;
    // update is still needed for new counts in an unchanged size.
    updateGeometry();
    update();
}

// The title, the two unit bars, one row per cause and, if there is a cause, the heading above
// them: three causes give 1 + 2 + 3 + 1 = 7 rows.
int ShiftPicture::RowCount() const {
    return TitleRows + 2 + static_cast<int>(figures_.failures.size()) +
           (figures_.failures.empty() ? 0 : 1);
}

QSize ShiftPicture::sizeHint() const {
    const int row = fontMetrics().height() + Margin;
    return {Width, Margin + RowCount() * row};
}

QSize ShiftPicture::minimumSizeHint() const {
    return sizeHint();
}

void ShiftPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics metrics = fontMetrics();
    const int row = metrics.height() + Margin;
    const QColor text = palette().color(QPalette::Text);

    std::vector<Bar> bars = {{"Units passed", figures_.passed, PassedColour},
                             {"Units failed", figures_.failed, FailedColour}};
    for (const auto& [token, count] : figures_.failures) {
        bars.push_back({token, count, CauseColour});
    }
    // Starting at 1 keeps the division below defined when every count is zero.
    int most = 1;
    for (const Bar& bar : bars) {
        most = std::max(most, bar.count);
    }

    int y = Margin;
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(text);
    painter.drawText(QRect(Margin, y, width() - 2 * Margin, metrics.height()), Qt::AlignLeft,
                     QString("This shift: %1 units, %2 downloads%3")
                         .arg(figures_.passed + figures_.failed)
                         .arg(figures_.downloads)
                         .arg(figures_.notStarted > 0
                                  ? QString(", %1 not started").arg(figures_.notStarted)
                                  : QString()));
    painter.setFont(font());
    y += row;
    const int barLeft = Margin + LabelWidth;
    // At a width of 300 this is 300 - 136 - 40 - 12 = 112 pixels.
    const int barSpace = std::max(1, width() - barLeft - CountWidth - 2 * Margin);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // The third bar is the first cause; without causes the loop ends before it, as RowCount
        // expects.
        if (i == 2) {
            // The causes under their own heading, below the units.
            painter.setPen(text);
            painter.drawText(QRect(Margin, y, width() - 2 * Margin, metrics.height()),
                             Qt::AlignLeft, "Failed downloads by cause:");
            y += row;
        }
        const Bar& bar = bars[i];
        painter.setPen(text);
        painter.drawText(QRect(Margin, y, LabelWidth - Margin, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(bar.label, Qt::ElideRight, LabelWidth - Margin));
        // Scaled to the largest count: with 112 pixels and a largest count of 40, a count of 10
        // gets 28. A small count still gets 2 pixels, so only zero has no bar.
        const int length = bar.count == 0 ? 0 : std::max(2, barSpace * bar.count / most);
        painter.fillRect(QRect(barLeft, y + 1, length, metrics.height() - 2), bar.colour);
        painter.drawText(QRect(barLeft + length + Margin, y, CountWidth, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::number(bar.count));
        y += row;
    }
}

} // namespace station
