// The tile's result word on its own: painted, it spans its box's width, or its height where the
// box is short, and never leaves the box.
#include "station/FittedWord.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <string>

namespace {

using station::FittedWord;

struct BoxRow {
    const char* name;
    const char* word;
    QSize box;
};

// Where the word's ink is in the box as painted: every pixel that is not the background.
QRect Ink(FittedWord& word) {
    QImage image(word.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPalette palette = word.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    word.setPalette(palette);
    word.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

class FittedWordBox : public ::testing::TestWithParam<BoxRow> {};

TEST_P(FittedWordBox, FillsItsBoxAcrossOrUpAndStaysInside) {
    const BoxRow& row = GetParam();
    FittedWord word;
    word.setText(row.word);
    word.resize(row.box);
    const QRect ink = Ink(word);
    ASSERT_FALSE(ink.isEmpty()) << "nothing painted";
    EXPECT_TRUE(QRect(QPoint(0, 0), row.box).contains(ink));
    const double across = static_cast<double>(ink.width()) / row.box.width();
    const double up = static_cast<double>(ink.height()) / row.box.height();
    EXPECT_GE(std::max(across, up), 0.85) << "ink " << ink.width() << "x" << ink.height() << " in "
                                          << row.box.width() << "x" << row.box.height();
    // Centred: as much room on the left as on the right, above as below.
    EXPECT_LE(std::abs(ink.left() - (row.box.width() - 1 - ink.right())), 3);
    EXPECT_LE(std::abs(ink.top() - (row.box.height() - 1 - ink.bottom())), 3);
}

INSTANTIATE_TEST_SUITE_P(Rows, FittedWordBox,
                         ::testing::Values(BoxRow{"PassAcrossATile", "PASS", QSize(270, 120)},
                                           BoxRow{"FailAcrossATile", "FAIL", QSize(270, 120)},
                                           BoxRow{"PassAcrossACompactTile", "PASS", QSize(140, 60)},
                                           BoxRow{"FailInAShortBox", "FAIL", QSize(270, 30)},
                                           BoxRow{"GoneAcrossATile", "GONE", QSize(270, 120)}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
