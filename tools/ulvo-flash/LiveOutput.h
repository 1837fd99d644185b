#pragma once

#include "tools/ulvo-flash/RunOutput.h"

#include <string>
#include <vector>

// Standard output is a terminal: one line per port (port, phase, percent, speed, time left),
// redrawn in place on the tool's ticks when something changed, then a table of results.
class LiveOutput : public RunOutput {
public:
    void Begin(const std::vector<const PortState*>& ports, const FirmwareImage& image) override;
    void Event(const PortState& port, const QJsonObject& event, const QByteArray& line) override;
    void Tick() override;
    void Notice(const std::string& text) override;
    void End(const std::vector<const PortState*>& ports, const RunSummary& summary) override;

private:
    void Draw(bool moveUp);
    std::string PortLine(const PortState& port) const;

    std::vector<const PortState*> ports_;
    bool changed_ = false;
};
