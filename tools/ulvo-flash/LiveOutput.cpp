#include "tools/ulvo-flash/LiveOutput.h"

#include "download/TransferEstimate.h"
#include "image/FirmwareImage.h"
#include "tools/ulvo-flash/ResultText.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Asked again for every line, so a resized window counts from the next draw; 80 columns stand in
// when the terminal gives no width.
std::size_t TerminalWidth() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// A line that wraps would break the redraw, which moves up one row per port.
std::string Fit(std::string text) {
    // One column stays free, so the text never reaches the edge where a terminal may wrap: 80
    // columns leave room for 79 characters.
    const std::size_t width = TerminalWidth() - 1;
    if (text.size() > width) {
        text.resize(width);
    }
    return text;
}

std::string Pad(std::string text, std::size_t width) {
    // The larger of the two sizes is taken, so text longer than the column is kept whole and not
    // cut.
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

} // namespace

void LiveOutput::Begin(const std::vector<const PortRun*>& ports, const FirmwareImage& image) {
    ports_ = ports;
    std::printf("%s\n", Fit("ulvo-flash: " + image.label + " (" + image.source + ", SHA-256 " +
                            image.sha256.substr(0, 16) + "...)")
                            .c_str());
    Draw(false);
}

void LiveOutput::Event(const PortRun&, const WorkerMessage&) {
    // A burst of messages between two ticks costs one redraw, not one for each message.
    changed_ = true;
}

void LiveOutput::Tick() {
    if (changed_) {
        Draw(true);
    }
}

void LiveOutput::Notice(const std::string& text) {
    // The notice takes the first port's row; the port lines are drawn again below it.
    std::printf("\x1b[%zuA\r\x1b[2K%s\n", ports_.size(), Fit("ulvo-flash: " + text).c_str());
    // No move up here: with 3 ports the notice has gone up 3 rows and used the first, so drawing 3
    // lines from the next row leaves the whole block one row lower.
    Draw(false);
}

void LiveOutput::RecordLost(const PortRun& port, const std::string& line) {
    AboveThePorts([&] { RunOutput::RecordLost(port, line); });
}

void LiveOutput::Refused(const PortRun& port) {
    AboveThePorts([&] { RunOutput::Refused(port); });
}

void LiveOutput::AboveThePorts(const std::function<void()>& writeError) {
    // On the same terminal the line takes the first port's row, as a notice does, and the port
    // lines are drawn again below it; elsewhere the live lines are left as they are.
    const bool here = ::isatty(STDERR_FILENO) != 0;
    if (here) {
        std::printf("\x1b[%zuA\r\x1b[2K", ports_.size());
        std::fflush(stdout);
    }
    writeError();
    if (here) {
        Draw(false);
    }
}

void LiveOutput::End(const std::vector<const PortRun*>& ports, const RunSummary& summary) {
    // Drawn whether or not anything is marked as changed, since the last results may have come
    // after the last tick.
    Draw(true);
    // Starts at the length of the heading "Port" and grows to the longest label.
    std::size_t width = 4;
    for (const PortRun* port : ports) {
        width = std::max(width, port->Label().size());
    }
    std::printf("\n%s  %-9s  %7s  %s\n", Pad("Port", width).c_str(), "Result", "Time", "Reason");
    for (const PortRun* port : ports) {
        std::printf(
            "%s  %-9s  %7s  %s\n", Pad(port->Label(), width).c_str(), ResultWord(*port).c_str(),
            TransferEstimate::FormatDuration(port->Seconds()).c_str(), port->Reason().c_str());
    }
    std::printf("%s\n", SummaryLine(ports, summary).c_str());
    std::fflush(stdout);
}

void LiveOutput::Draw(bool moveUp) {
    // With no ports the move is skipped, as terminals take a count of 0 as 1 and would go up a
    // row.
    if (moveUp && !ports_.empty()) {
        std::printf("\x1b[%zuA", ports_.size());
    }
    for (const PortRun* port : ports_) {
        std::printf("\r\x1b[2K%s\n", Fit(PortLine(*port)).c_str());
    }
    std::fflush(stdout);
    changed_ = false;
}

std::string LiveOutput::PortLine(const PortRun& port) const {
    std::string line = Pad(port.Port(), 6) + Pad(port.Phase(), 12);
    if (port.Finished()) {
        return line + port.Reason();
    }
    // The run keeps its last progress after the phase moves on, so the figures are shown only
    // while writing.
    if (port.Phase() == "writing") {
        const WorkerProgress& progress = port.Progress();
        line +=
            TransferEstimate::Format(progress.percent, progress.bytes_per_s, progress.seconds_left);
    }
    return line;
}
