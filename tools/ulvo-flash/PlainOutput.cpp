/*
 * Writes a run's course to standard output as plain lines and flushes after each one, so a log or
 * pipe shows it at once. Event tries the message types one after another and passes the text to
 * Print, which puts the port in front. The one thing remembered between calls is each port's last
 * printed progress step, which keeps a long download from filling the log.
 */
#include "tools/ulvo-flash/PlainOutput.h"

#include "download/TransferEstimate.h"
#include "image/FirmwareImage.h"
#include "tools/ulvo-flash/ResultText.h"

#include <cstdio>

void PlainOutput::Begin(const std::vector<const PortRun*>& ports, const FirmwareImage& image) {
    std::string names;
    for (const PortRun* port : ports) {
        // Each name brings its own leading space, which is why the format below has none after
        // "to".
        names += " " + port->Port();
    }
    std::printf("ulvo-flash: %s (%s, %zu bytes, SHA-256 %s) to%s\n", image.label.c_str(),
                image.source.c_str(), image.bytes.size(), image.sha256.c_str(), names.c_str());
    std::fflush(stdout);
}

void PlainOutput::Event(const PortRun& port, const WorkerMessage& message) {
    if (const auto* start = message.As<WorkerStart>()) {
        const QString& id = start->device_id;
        // A network port named by its address is its own device.
        if (start->device.toStdString() == port.Port() && id.isEmpty()) {
            return;
        }
        Print(port.Port(), "device " + start->device.toStdString() +
                               (id.isEmpty() ? "" : " (" + id.toStdString() + ")"));
    } else if (const auto* phase = message.As<WorkerPhase>()) {
        Print(port.Port(), phase->phase.toStdString());
    } else if (const auto* line = message.As<WorkerLine>()) {
        Print(port.Port(), line->text.toStdString());
    } else if (const auto* progress = message.As<WorkerProgress>()) {
        // The division drops the remainder: 9 percent is step 0, 10 is step 1, 57 is step 5.
        const int step = progress->percent / ProgressStepPercent;
        // Starting from -1 lets a port's first message through even at 0 percent. After that only
        // a higher step prints: 12 then 19 give one line, and a jump from 8 to 35 gives a single
        // line, for 35.
        auto [it, inserted] = lastStep_.try_emplace(port.Port(), -1);
        if (step > it->second) {
            it->second = step;
            Print(port.Port(), TransferEstimate::Format(progress->percent, progress->bytes_per_s,
                                                        progress->seconds_left));
        }
    } else if (message.As<WorkerResult>()) {
        // A refusal has its line on standard error (Refused); the summary names the port.
        if (port.SetUpFailed()) {
            return;
        }
        // Only the result carries the unit as well, as in "COM3 (SN-0042): completed"; the lines
        // above name the port alone.
        Print(port.Label(), ResultWord(port) + (port.Ok() ? "" : ": " + port.Reason()));
    }
}

void PlainOutput::Notice(const std::string& text) {
    std::printf("ulvo-flash: %s\n", text.c_str());
    std::fflush(stdout);
}

void PlainOutput::End(const std::vector<const PortRun*>& ports, const RunSummary& summary) {
    std::printf("ulvo-flash: %s\n", SummaryLine(ports, summary).c_str());
    std::fflush(stdout);
}

void PlainOutput::Print(const std::string& port, const std::string& text) {
    std::printf("%s: %s\n", port.c_str(), text.c_str());
    std::fflush(stdout);
}
