#pragma once

#include "link/TComm.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDataHome.h"

#include <QStringList>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A frame as the controller sends it: length, type and sequence, body, additive checksum.
Bytes ControllerFrame(std::uint8_t typeAndSequence, const Bytes& body);

// Runs the event loop until the condition holds or the time is up; true when it holds.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
void PumpFor(std::chrono::milliseconds time);

// Records every line a link raises.
struct LineRecorder {
    explicit LineRecorder(TComm& link);
    QStringList lines;
};

// A link on COM1, which is a pseudo-terminal whose far end the test plays by hand.
class LinkOnPty : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes bytes as the controller and lets the link take them in.
    void Feed(const Bytes& bytes);
    // What the link put on the line since the last call.
    Bytes Sent();

    TempDataHome home;
    PtyPair pty;
    std::unique_ptr<TComm> link;
    std::unique_ptr<LineRecorder> recorder;
};
