#pragma once

#include "line/ShiftFigures.h"

#include <QWidget>

namespace station {

// The shift at a glance: units passed, units failed and the failed downloads by cause, as
// horizontal bars on one scale, each with its words and its number, so it reads without
// telling the colours apart. It draws the figures it is given.
class ShiftPicture : public QWidget {
    Q_OBJECT
public:
    explicit ShiftPicture(QWidget* parent = nullptr);

    void Show(const line::ShiftFigures& figures);
    const line::ShiftFigures& Figures() const { return figures_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int RowCount() const;

    line::ShiftFigures figures_;
};

} // namespace station
