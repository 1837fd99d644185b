#pragma once

#include "line/PortSlot.h"

#include <QString>

namespace station {

// What a tile says in its largest letters: one word for how the last download ended (PASS or
// FAIL, and nowhere else in other words), the cause of a failure in a few plain words under it,
// and whether the board that passed has been unplugged since, so a tile left green never
// stands for a board that is no longer there.
struct TileFace {
    // "PASS", "FAIL", "GONE"; empty while there is no result to show.
    QString word;
    // Under the word: why a download failed ("Write: no answer"), or what became of a board
    // that passed; empty when there is nothing to add.
    QString cause;
    // The board that passed is gone: the tile is drawn as one without its adapter.
    bool gone = false;

    static constexpr const char* Pass = "PASS";
    static constexpr const char* Fail = "FAIL";
    static constexpr const char* Gone = "GONE";

    static TileFace Of(const line::PortSlot& slot);
};

} // namespace station
