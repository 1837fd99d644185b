#include "tools/ulvo-flash/RunOutput.h"

#include <cstdio>

void RunOutput::RecordLost(const PortRun& port, const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", port.Label().c_str(), line.c_str());
    std::fflush(stderr);
}
