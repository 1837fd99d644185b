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

    std::unique_ptr<ModalWatcher> boxes;
    std::unique_ptr<station::StationWindow> window;
};
