#pragma once

#include "tools/ulvo-flash/RunOutput.h"

#include <functional>
#include <string>
#include <vector>

// Standard output is a terminal: one line per port (port, phase, percent, speed, time left),
// redrawn in place on the tool's ticks when something changed, then a table of results.
class LiveOutput : public RunOutput {
public:
    void Begin(const std::vector<const PortRun*>& ports, const FirmwareImage& image) override;
    void Event(const PortRun& port, const WorkerMessage& message) override;
    void Tick() override;
    void Notice(const std::string& text) override;
    void RecordLost(const PortRun& port, const std::string& line) override;
    void Refused(const PortRun& port) override;
    void End(const std::vector<const PortRun*>& ports, const RunSummary& summary) override;

private:
    // Writes a line on standard error above the port lines, which are drawn again below it.
    void AboveThePorts(const std::function<void()>& writeError);
    void Draw(bool moveUp);
    std::string PortLine(const PortRun& port) const;

    std::vector<const PortRun*> ports_;
    bool changed_ = false;
};
