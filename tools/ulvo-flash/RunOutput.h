#pragma once

#include "tools/ulvo-flash/PortRun.h"

#include <string>
#include <vector>

struct FirmwareImage;

// How a run ended, over all ports.
struct RunSummary {
    int ports = 0;
    int completed = 0;
    int failed = 0;
    int cancelled = 0;
    // Of the failed ones, those that ended before anything was sent to them.
    int setUpFailed = 0;
    // Downloads, of any result, whose record could not be written.
    int recordsLost = 0;
    double elapsedSeconds = 0;
    bool ok() const { return ports > 0 && completed == ports; }
};

// Where a run shows itself: JSON lines, plain lines for logs and pipes, or live lines on a
// terminal. Every call comes from the event loop.
class RunOutput {
public:
    virtual ~RunOutput() = default;
    virtual void Begin(const std::vector<const PortRun*>& ports, const FirmwareImage& image) = 0;
    virtual void Event(const PortRun& port, const WorkerMessage& message) = 0;
    // A few times a second while the run goes on.
    virtual void Tick() {}
    // A message from the tool itself (cancelling, stopping).
    virtual void Notice(const std::string& text) = 0;
    // A port's download record could not be written: the line goes to standard error, "COM3:
    // The download record could not be written: …", whatever else the output shows, so a
    // script that keeps only standard error still sees the loss.
    virtual void RecordLost(const PortRun& port, const std::string& line);
    // A port ended before anything was sent to it (a serial server out of reach or in use, a
    // record that cannot be kept): a refusal, so its line goes to standard error, once, led by
    // the port ("tcp://bench7:4001: the connection was refused. ..."), whatever else the
    // output shows.
    virtual void Refused(const PortRun& port);
    virtual void End(const std::vector<const PortRun*>& ports, const RunSummary& summary) = 0;
};
