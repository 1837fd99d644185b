#include "tools/ulvo-flash/LiveOutput.h"

#include "image/FirmwareImage.h"
#include "download/TransferEstimate.h"
#include "tools/ulvo-flash/ResultText.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::size_t TerminalWidth() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// A line that wraps would break the redraw, which moves up one row per port.
std::string Fit(std::string text) {
    const std::size_t width = TerminalWidth() - 1;
    if (text.size() > width) {
        text.resize(width);
    }
    return text;
}

std::string Pad(std::string text, std::size_t width) {
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

} // namespace

void LiveOutput::Begin(const std::vector<const PortState*>& ports, const FirmwareImage& image) {
    ports_ = ports;
    std::printf("%s\n", Fit("ulvo-flash: " + image.label + " (" + image.source + ", SHA-256 " +
                            image.sha256.substr(0, 16) + "...)")
                            .c_str());
    Draw(false);
}

void LiveOutput::Event(const PortState&, const QJsonObject&, const QByteArray&) {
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
    Draw(false);
}

void LiveOutput::End(const std::vector<const PortState*>& ports, const RunSummary& summary) {
    Draw(true);
    std::size_t width = 4;
    for (const PortState* port : ports) {
        width = std::max(width, port->port.size());
    }
    std::printf("\n%s  %-9s  %7s  %s\n", Pad("Port", width).c_str(), "Result", "Time", "Reason");
    for (const PortState* port : ports) {
        const double seconds =
            port->started.isValid() && port->ended.isValid()
                ? static_cast<double>(port->started.msecsTo(port->ended)) / 1000.0
                : 0.0;
        std::printf("%s  %-9s  %7s  %s\n", Pad(port->port, width).c_str(),
                    ResultWord(*port).c_str(), TransferEstimate::FormatDuration(seconds).c_str(),
                    port->reason.c_str());
    }
    std::printf("%s\n", SummaryLine(ports, summary).c_str());
    std::fflush(stdout);
}

void LiveOutput::Draw(bool moveUp) {
    if (moveUp && !ports_.empty()) {
        std::printf("\x1b[%zuA", ports_.size());
    }
    for (const PortState* port : ports_) {
        std::printf("\r\x1b[2K%s\n", Fit(PortLine(*port)).c_str());
    }
    std::fflush(stdout);
    changed_ = false;
}

std::string LiveOutput::PortLine(const PortState& port) const {
    std::string line = Pad(port.port, 6) + Pad(port.phase, 12);
    if (port.finished) {
        return line + (port.ok ? "" : port.reason);
    }
    if (port.phase == "writing") {
        line += TransferEstimate::Format(port.percent, port.bytesPerSecond, port.secondsLeft);
    }
    return line;
}
