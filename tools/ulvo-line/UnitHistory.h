#pragma once

#include "store/StoreConnection.h"

#include <QJsonArray>
#include <string>

// Every download of one unit on any station, newest first, as the line's page and a MES read
// it: one JSON object a download (started, ended, unit, station, slot, port, image, ok, outcome,
// reason), found through the store's unit index.
class UnitHistory {
public:
    // A unit flashed more often than this is listed by its newest downloads.
    static constexpr int MaxDownloads = 1000;

    // Throws StoreError.
    static QJsonArray Read(store::StoreConnection& connection, const std::string& unit);
};
