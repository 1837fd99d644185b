#include "tools/ulvo-flash/ResultText.h"

#include "download/TransferEstimate.h"

std::string ResultWord(const PortState& port) {
    if (port.ok) {
        return "completed";
    }
    return port.cancelled ? "cancelled" : "failed";
}

std::string SummaryLine(const std::vector<const PortState*>& ports, const RunSummary& summary) {
    std::string line = std::to_string(summary.completed) + " of " + std::to_string(summary.ports) +
                       (summary.ports == 1 ? " port" : " ports") + " completed in " +
                       TransferEstimate::FormatDuration(summary.elapsedSeconds);
    std::string missing;
    for (const PortState* port : ports) {
        if (!port->ok) {
            missing += (missing.empty() ? "" : " ") + port->port;
        }
    }
    if (!missing.empty()) {
        line += "; not completed: " + missing;
    }
    return line;
}
