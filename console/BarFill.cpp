#include "console/BarFill.h"

#include <QProgressBar>

bool BarFillMoves(const QProgressBar& bar, int value) {
    const int minimum = bar.minimum();
    const long long range = static_cast<long long>(bar.maximum()) - minimum;
    const int width = bar.width();
    if (range <= 0 || width <= 0 || value <= minimum || value >= bar.maximum()) {
        return true;
    }
    // The fill's width in whole pixels, measured against the whole bar: the drawn groove is a
    // little narrower, so this steps at least as often as the drawing does, give or take the
    // rounding of one pixel.
    const auto pixels = [&](int v) {
        return (static_cast<long long>(v) - minimum) * width / range;
    };
    return pixels(value) != pixels(bar.value());
}
