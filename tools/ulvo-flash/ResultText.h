#pragma once

#include "tools/ulvo-flash/PortRun.h"
#include "tools/ulvo-flash/RunOutput.h"

#include <string>
#include <vector>

// The words every output uses for a port's end and for the run.
std::string ResultWord(const PortRun& port); // "completed", "failed", "cancelled"
// A port's refusal as one line led by the port: its reason, when that names the port first,
// else "COM3 (SN-0042): " and the reason.
std::string RefusalLine(const PortRun& port);
// "3 of 4 ports completed in 0:42; not completed: COM2 (SN-0043), COM4", then "; 1 download
// record could not be written" when records were lost.
std::string SummaryLine(const std::vector<const PortRun*>& ports, const RunSummary& summary);
