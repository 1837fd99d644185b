/*
 * Gives the default way to tell refusals and lost records: one line on standard error, flushed at
 * once.
 */
#include "tools/ulvo-flash/RunOutput.h"

#include "tools/ulvo-flash/ResultText.h"

#include <cstdio>

void RunOutput::Refused(const PortRun& port) {
    std::fprintf(stderr, "%s\n", RefusalLine(port).c_str());
    std::fflush(stderr);
}

void RunOutput::RecordLost(const PortRun& port, const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", port.Label().c_str(), line.c_str());
    std::fflush(stderr);
}
