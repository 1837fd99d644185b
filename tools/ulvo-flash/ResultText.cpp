/*
 * Builds the wording for a port's end and for the whole run from the state in PortRun and the
 * counts in RunSummary, and prints nothing itself.
 */
#include "tools/ulvo-flash/ResultText.h"

#include "download/TransferEstimate.h"

std::string ResultWord(const PortRun& port) {
    if (port.Ok()) {
        return "completed";
    }
    return port.Cancelled() ? "cancelled" : "failed";
}

std::string RefusalLine(const PortRun& port) {
    const std::string reason = port.Reason();
    // The port's own texts name it first ("COM3 (/dev/ttyUSB0) is in use ...", "tcp://…: the
    // connection was refused"); naming it again would only repeat the address.
    const bool named =
        reason.rfind(port.Port() + ":", 0) == 0 || reason.rfind(port.Port() + " ", 0) == 0;
    // The colon or space required after the name keeps COM1 from matching a reason that starts
    // with "COM10 ".
    return named ? reason : port.Label() + ": " + reason;
}

std::string SummaryLine(const std::vector<const PortRun*>& ports, const RunSummary& summary) {
    std::string line = std::to_string(summary.completed) + " of " + std::to_string(summary.ports) +
                       (summary.ports == 1 ? " port" : " ports") + " completed in " +
                       TransferEstimate::FormatDuration(summary.elapsedSeconds);
    std::string missing;
    for (const PortRun* port : ports) {
        // Whatever has no completed result is listed, failed and cancelled ports alike, in the
        // order of `ports`.
        if (!port->Ok()) {
            missing += (missing.empty() ? "" : ", ") + port->Label();
        }
    }
    if (!missing.empty()) {
        line += "; not completed: " + missing;
    }
    // Counted apart from the ports: a run can complete on all of them and still have lost records.
    if (summary.recordsLost > 0) {
        line += "; " + std::to_string(summary.recordsLost) +
                (summary.recordsLost == 1 ? " download record" : " download records") +
                " could not be written";
    }
    return line;
}
