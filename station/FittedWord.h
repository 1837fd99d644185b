#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

namespace station {

// One word painted as large as its box allows, centred, in the palette's text colour: the
// result on a tile (PASS, FAIL) spans the tile's width, or its height where the box is short,
// and reads from across the bench at any tile size.
class FittedWord : public QWidget {
    Q_OBJECT
public:
    explicit FittedWord(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& Text() const { return text_; }
    // The font the word is painted in for the box it has now.
    QFont FittedFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace station
