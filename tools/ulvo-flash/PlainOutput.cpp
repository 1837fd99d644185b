#include "tools/ulvo-flash/PlainOutput.h"

#include "image/FirmwareImage.h"
#include "download/TransferEstimate.h"
#include "tools/ulvo-flash/ResultText.h"

#include <cstdio>

void PlainOutput::Begin(const std::vector<const PortState*>& ports, const FirmwareImage& image) {
    std::string names;
    for (const PortState* port : ports) {
        names += " " + port->port;
    }
    std::printf("ulvo-flash: %s (%s, %zu bytes, SHA-256 %s) to%s\n", image.label.c_str(),
                image.source.c_str(), image.bytes.size(), image.sha256.c_str(), names.c_str());
    std::fflush(stdout);
}

void PlainOutput::Event(const PortState& port, const QJsonObject& event, const QByteArray&) {
    const QString kind = event.value("event").toString();
    if (kind == "start") {
        const QString id = event.value("device_id").toString();
        Print(port.port, "device " + event.value("device").toString().toStdString() +
                             (id.isEmpty() ? "" : " (" + id.toStdString() + ")"));
    } else if (kind == "phase") {
        Print(port.port, event.value("phase").toString().toStdString());
    } else if (kind == "line") {
        Print(port.port, event.value("text").toString().toStdString());
    } else if (kind == "progress") {
        const int step = port.percent / ProgressStepPercent;
        auto [it, inserted] = lastStep_.try_emplace(port.port, -1);
        if (step > it->second) {
            it->second = step;
            Print(port.port,
                  TransferEstimate::Format(port.percent, port.bytesPerSecond, port.secondsLeft));
        }
    } else if (kind == "result") {
        Print(port.port, ResultWord(port) + (port.ok ? "" : ": " + port.reason));
    }
}

void PlainOutput::Notice(const std::string& text) {
    std::printf("ulvo-flash: %s\n", text.c_str());
    std::fflush(stdout);
}

void PlainOutput::End(const std::vector<const PortState*>& ports, const RunSummary& summary) {
    std::printf("ulvo-flash: %s\n", SummaryLine(ports, summary).c_str());
    std::fflush(stdout);
}

void PlainOutput::Print(const std::string& port, const std::string& text) {
    std::printf("%s: %s\n", port.c_str(), text.c_str());
    std::fflush(stdout);
}
