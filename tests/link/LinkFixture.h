#pragma once

#include "link/TComm.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/WireFrame.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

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
