#include "tools/ulvo-flash/JsonOutput.h"

#include "image/FirmwareImage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstdio>

void JsonOutput::Begin(const std::vector<const PortState*>&, const FirmwareImage& image) {
    label_ = image.label;
    sha256_ = image.sha256;
}

void JsonOutput::Event(const PortState&, const QJsonObject&, const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void JsonOutput::Notice(const std::string& text) {
    std::fprintf(stderr, "ulvo-flash: %s\n", text.c_str());
}

void JsonOutput::End(const std::vector<const PortState*>& ports, const RunSummary& summary) {
    QJsonArray failed;
    for (const PortState* port : ports) {
        if (!port->ok) {
            failed.append(QString::fromStdString(port->port));
        }
    }
    const QJsonObject object{{"event", "summary"},
                             {"ok", summary.ok()},
                             {"ports", summary.ports},
                             {"completed", summary.completed},
                             {"failed", summary.failed},
                             {"cancelled", summary.cancelled},
                             {"failed_ports", failed},
                             {"elapsed_s", std::round(summary.elapsedSeconds * 10) / 10},
                             {"image_label", QString::fromStdString(label_)},
                             {"image_sha256", QString::fromStdString(sha256_)}};
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
