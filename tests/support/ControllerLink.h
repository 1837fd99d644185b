#pragma once

#include "link/TComm.h"
#include "sim/VirtualController.h"
#include "tests/support/TempDataHome.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// The virtual controller's options: unpaced, on a pseudo-terminal mapped as `comName`. `faults`
// are selectors as ulvo-sim's --fault takes them, several separated by ';'.
sim::ControllerOptions UnpacedController(const std::string& comName,
                                         const std::string& faults = std::string());

// The virtual controller with those options and the erase time given.
std::unique_ptr<sim::VirtualController>
StartController(const std::string& comName, const std::string& faults = std::string(),
                std::chrono::milliseconds eraseTime = std::chrono::milliseconds(0));

// A link on COM2 with the virtual controller at the far end, in a private data home with
// automatic numbering off. Each test starts the pair itself, with the faults it needs.
class ControllerLink : public ::testing::Test {
protected:
    // Short enough to keep silent-controller cases quick, long enough for a busy machine.
    static constexpr std::chrono::milliseconds TestPeriod{1000};

    void SetUp() override;
    // The link goes before its controller, so its last bytes find the line still there.
    void TearDown() override;

    // Replaces any earlier pair: starts the controller, then opens a link to it at 19200 baud.
    void StartLink(const std::string& faults = std::string(),
                   std::chrono::milliseconds eraseTime = std::chrono::milliseconds(0));

    TempDataHome home;
    std::unique_ptr<sim::VirtualController> controller;
    std::unique_ptr<TComm> link;
};
