#pragma once

#include "link/TComm.h"
#include "sim/VirtualController.h"
#include "tests/support/TempDataHome.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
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

// How many data frames carrying command `code` (their first body byte) the controller took in,
// resends included.
std::size_t CommandsReceived(const sim::VirtualController& controller, std::uint8_t code);

// A link on COM2 with the virtual controller at the far end, in a private data home with
// automatic numbering off. Each test starts the pair itself, with the faults it needs.
class ControllerLink : public ::testing::Test {
public:
    // The link's response deadline for a test whose controller answers: an answer that comes
    // late on a busy machine would cause a resend, so a test that counts frames or lines could
    // not count on them.
    // Never waited out unless the test fails.
    static constexpr std::chrono::milliseconds AnsweringPeriod{60'000};
    // For a test whose controller answers, yet the deadline must run out (an error answer, a
    // lost acknowledgement): the program's own deadline, which a late answer on a busy machine
    // does not reach.
    static constexpr std::chrono::milliseconds RunOutPeriod = TComm::ResponsePeriod;
    // For a test about a silent controller, which waits the deadline out up to three times: it
    // keeps such a test short, and no answer can come late where none comes at all.
    static constexpr std::chrono::milliseconds SilencePeriod{1000};

protected:
    void SetUp() override;
    // The link goes before its controller, so its last bytes find the line still there.
    void TearDown() override;

    // Replaces any earlier pair: starts the controller, then opens a link to it at 19200 baud
    // with the response deadline given.
    void StartLink(const std::string& faults = std::string(),
                   std::chrono::milliseconds eraseTime = std::chrono::milliseconds(0),
                   std::chrono::milliseconds responsePeriod = AnsweringPeriod);

    TempDataHome home;
    std::unique_ptr<sim::VirtualController> controller;
    std::unique_ptr<TComm> link;
};
