#pragma once

#include "tools/ulvo-flash/RunOutput.h"

#include <string>

// --json: standard output carries only JSON lines, every worker event as the worker wrote it
// (and the result made for a worker that left none),
// then one summary object without a port. Notices go to standard error.
class JsonOutput : public RunOutput {
public:
    void Begin(const std::vector<const PortRun*>& ports, const FirmwareImage& image) override;
    void Event(const PortRun& port, const WorkerMessage& message) override;
    void Notice(const std::string& text) override;
    void End(const std::vector<const PortRun*>& ports, const RunSummary& summary) override;

private:
    std::string label_;
    std::string sha256_;
};
