#include "tools/ulvo-flash/ResultText.h"

#include "download/TransferEstimate.h"

std::string ResultWord(const PortRun& port) {
    if (port.Ok()) {
        return "completed";
    }
    return port.Cancelled() ? "cancelled" : "failed";
}

std::string SummaryLine(const std::vector<const PortRun*>& ports, const RunSummary& summary) {
    std::string line = std::to_string(summary.completed) + " of " + std::to_string(summary.ports) +
                       (summary.ports == 1 ? " port" : " ports") + " completed in " +
                       TransferEstimate::FormatDuration(summary.elapsedSeconds);
    std::string missing;
    for (const PortRun* port : ports) {
        if (!port->Ok()) {
            missing += (missing.empty() ? "" : ", ") + port->Label();
        }
    }
    if (!missing.empty()) {
        line += "; not completed: " + missing;
    }
    if (summary.recordsLost > 0) {
        line += "; " + std::to_string(summary.recordsLost) +
                (summary.recordsLost == 1 ? " download record" : " download records") +
                " could not be written";
    }
    return line;
}
