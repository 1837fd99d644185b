#pragma once

#include "station/PortTile.h"
#include "station/StationWindow.h"
#include "tests/support/LineFixture.h"
#include "tests/support/ModalWatcher.h"

#include <memory>

// A station window against real worker processes (ulvo-flash beside the test) and virtual
// controllers on pseudo-terminals, with its own data and state folders.
class StationFixture : public LineFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    station::StationWindow& Open();
    // Opens the station on three slow controllers (COM1 to COM3) and starts them all; true once
    // every download is under way, so a cancel or a close now stops each at a block boundary.
    bool StartThreeSlowDownloads();
    station::PortTile::State StateOf(int port) const;
    // As a barcode scanner does it: the serial number's keys into the port's tile, then Enter.
    static void Scan(station::StationWindow& w, int port, const QString& unit);

    std::unique_ptr<ModalWatcher> boxes;
    std::unique_ptr<station::StationWindow> window;
};
