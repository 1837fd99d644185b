#pragma once

#include "sim/VirtualController.h"
#include "station/PortTile.h"
#include "station/StationWindow.h"
#include "tests/support/ModalWatcher.h"
#include "tests/support/TempDataHome.h"

#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

// A station against real worker processes (ulvo-flash beside the test) and virtual controllers
// on pseudo-terminals, with its own data and state folders.
class StationFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A controller mapped as COM<port>; faults as ulvo-sim takes them, separated by ';'.
    sim::VirtualController& Controller(int port, const std::string& faults = {},
                                       std::chrono::milliseconds blockWriteTime = {},
                                       std::chrono::milliseconds eraseTime = {});
    station::StationWindow& Open();
    // Opens the station on three slow controllers (COM1 to COM3) and starts them all; true once
    // every download is under way, so a cancel or a close now stops each at a block boundary.
    bool StartThreeSlowDownloads();
    // Pumps the event loop until `done` holds or the hang ceiling (PumpUntil.h) passes.
    static bool WaitFor(const std::function<bool()>& done);
    station::PortTile::State StateOf(int port) const;
    // The download records the workers wrote, one JSON object a line.
    QStringList Records() const;
    // As a barcode scanner does it: the serial number's keys into the port's tile, then Enter.
    static void Scan(station::StationWindow& w, int port, const QString& unit);

    std::unique_ptr<TempDataHome> home;
    QTemporaryDir stateHome;
    QByteArray previousStateHome;
    std::unique_ptr<ModalWatcher> boxes;
    std::map<int, std::unique_ptr<sim::VirtualController>> controllers;
    std::unique_ptr<station::StationWindow> window;
};
