#pragma once

#include "tools/ulvo-flash/RunOutput.h"

#include <map>
#include <string>

// Standard output is no terminal (a log, a pipe): plain lines, each led by its port, in the
// order things happen; progress every tenth of the way; a summary line at the end.
class PlainOutput : public RunOutput {
public:
    static constexpr int ProgressStepPercent = 10;

    void Begin(const std::vector<const PortRun*>& ports, const FirmwareImage& image) override;
    void Event(const PortRun& port, const WorkerMessage& message) override;
    void Notice(const std::string& text) override;
    void End(const std::vector<const PortRun*>& ports, const RunSummary& summary) override;

private:
    void Print(const std::string& port, const std::string& text);
    std::map<std::string, int> lastStep_;
};
