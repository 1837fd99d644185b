#include "tools/ulvo-flash/JsonOutput.h"

#include "image/FirmwareImage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>

void JsonOutput::Begin(const std::vector<const PortRun*>&, const FirmwareImage& image) {
    label_ = image.label;
    sha256_ = image.sha256;
}

void JsonOutput::Event(const PortRun&, const WorkerMessage& message) {
    // The worker's own line, byte for byte, so scripts read one format whoever writes it; a
    // line that is none of its events would break a reader of JSON lines.
    if (!message.IsEvent()) {
        return;
    }
    const QByteArray& line = message.Line();
    // Written by length, not as a C string, so the bytes go out exactly as they are held; the line
    // end is added separately.
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is buffered in blocks, so without the flush a reader would get events late
    // and in bursts.
    std::fflush(stdout);
}

void JsonOutput::Notice(const std::string& text) {
    std::fprintf(stderr, "ulvo-flash: %s\n", text.c_str());
}

void JsonOutput::End(const std::vector<const PortRun*>& ports, const RunSummary& summary) {
    QJsonArray failed;
    for (const PortRun* port : ports) {
        if (!port->Ok()) {
            failed.append(QString::fromStdString(port->Port()));
        }
    }
    const QJsonObject object{{"event", "summary"},
                             {"ok", summary.ok()},
                             {"ports", summary.ports},
                             {"completed", summary.completed},
                             {"failed", summary.failed},
                             {"cancelled", summary.cancelled},
                             {"records_lost", summary.recordsLost},
                             {"failed_ports", failed},
                             {"elapsed_s", std::round(summary.elapsedSeconds * 10) / 10},
                             {"image_label", QString::fromStdString(label_)},
                             {"image_sha256", QString::fromStdString(sha256_)}};
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
