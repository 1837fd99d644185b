#pragma once

#include "platform/serial/CommControl.h"

#include <cstdint>
#include <vector>

// A serial port without a device: bytes handed to Arrive reach the link through the port's
// receive notification and Input, as one read from a real line would, and every byte the link
// sends is kept for the caller.
class StandInPort : public platform::CommControl {
public:
    bool PortOpen() const override { return true; }
    void setOutput(const std::vector<std::uint8_t>& bytes) override;
    std::vector<std::uint8_t> Input() override;
    int CommEvent() const override { return EventReceive; }

    // Delivers the bytes as one read and returns once the link has handled them.
    void Arrive(std::vector<std::uint8_t> bytes);
    // What the link sent since the last call.
    std::vector<std::uint8_t> TakeSent();

private:
    std::vector<std::uint8_t> waiting_;
    std::vector<std::uint8_t> sent_;
};
