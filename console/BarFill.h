#pragma once

class QProgressBar;

// Whether giving the bar a new value would move its fill. Every new value costs the bar a
// value-changed signal, an accessibility event and the sums of its own geometry, whether or not
// a pixel of it changes; a download moves it once per block, about three times as often as the
// fill has pixels. The ends (empty and full) always count, so a reset always reaches the bar.
bool BarFillMoves(const QProgressBar& bar, int value);
