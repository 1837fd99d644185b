#pragma once

#include <QWidget>

class QLabel;

namespace station {

// A one-line label in a box of its own. A label's new text asks the layout it sits in to lay the
// whole tile out again; the speed and time left change every second on every running tile, so
// their label lives here, where a new text repaints the line and nothing else: the box's size
// never follows its text.
class LineBox : public QWidget {
public:
    // Takes the label as its child.
    explicit LineBox(QLabel* label, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* label_;
};

} // namespace station
