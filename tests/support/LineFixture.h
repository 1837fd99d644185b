#pragma once

#include "sim/VirtualController.h"
#include "tests/support/TempDataHome.h"

#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

// Real ulvo-flash workers (beside the test) against virtual controllers on pseudo-terminals,
// with the test's own data and state folders: what the station's rules and the worker fleet
// are tried on, with or without a window.
class LineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A controller mapped as COM<port>; faults as ulvo-sim takes them, separated by ';'.
    sim::VirtualController& Controller(int port, const std::string& faults = {},
                                       std::chrono::milliseconds blockWriteTime = {},
                                       std::chrono::milliseconds eraseTime = {});
    // Pumps the event loop until `done` holds or the hang ceiling (PumpUntil.h) passes.
    static bool WaitFor(const std::function<bool()>& done);
    // The download records the workers wrote, one JSON object a line.
    QStringList Records() const;

    std::unique_ptr<TempDataHome> home;
    QTemporaryDir stateHome;
    QByteArray previousStateHome;
    std::map<int, std::unique_ptr<sim::VirtualController>> controllers;
};
