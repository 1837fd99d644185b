#include "worker/WorkerEvents.h"

#include "image/FirmwareImage.h"
#include "records/PortDevice.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

WorkerEvents::WorkerEvents(std::string port, std::FILE* out) : port_(std::move(port)), out_(out) {}

const char* WorkerEvents::PhaseName(DownloadPhase phase) {
    switch (phase) {
    case DownloadPhase::Preparing:
        return "preparing";
    case DownloadPhase::Erasing:
        return "erasing";
    case DownloadPhase::Writing:
        return "writing";
    case DownloadPhase::Completing:
        return "completing";
    }
    return "preparing";
}

void WorkerEvents::Start(const PortDevice& device, const FirmwareImage& image) {
    Emit("start", {{"device", QString::fromStdString(device.device)},
                   {"device_id", QString::fromStdString(device.device_id)},
                   {"image_size", static_cast<qint64>(image.bytes.size())},
                   {"image_label", QString::fromStdString(image.label)},
                   {"image_sha256", QString::fromStdString(image.sha256)}});
}

void WorkerEvents::Phase(DownloadPhase phase) {
    Emit("phase", {{"phase", PhaseName(phase)}});
}

void WorkerEvents::Line(const std::string& text) {
    Emit("line", {{"text", QString::fromStdString(text)}});
}

void WorkerEvents::Progress(int percent, std::int64_t bytes, std::optional<double> bytesPerSecond,
                            std::optional<double> secondsLeft) {
    // One decimal is all a person or a script can use of these.
    const auto rounded = [](std::optional<double> v) {
        return v ? QJsonValue(std::round(*v * 10) / 10) : QJsonValue(QJsonValue::Null);
    };
    Emit("progress", {{"percent", percent},
                      {"bytes", static_cast<qint64>(bytes)},
                      {"bytes_per_s", rounded(bytesPerSecond)},
                      {"seconds_left", rounded(secondsLeft)}});
}

void WorkerEvents::Result(const DownloadOutcome& outcome, std::uint32_t resends,
                          std::uint32_t timeouts) {
    QJsonObject fields{
        {"ok", outcome.Ok()},
        {"outcome", QString::fromUtf8(OutcomeToken(outcome.kind).data(),
                                      static_cast<qsizetype>(OutcomeToken(outcome.kind).size()))},
        {"resends", static_cast<qint64>(resends)},
        {"timeouts", static_cast<qint64>(timeouts)}};
    if (!outcome.Ok()) {
        fields.insert("reason", QString::fromStdString(outcome.reason));
    }
    if (outcome.status) {
        fields.insert("status", *outcome.status);
    }
    Emit("result", fields);
}

void WorkerEvents::Emit(const char* event, QJsonObject fields) {
    // "port" and "event" lead, so a person reading the raw lines sees them first; QJsonObject
    // sorts its keys, so the line is put together here.
    QJsonObject head{{"port", QString::fromStdString(port_)}, {"event", event}};
    QByteArray line = QJsonDocument(head).toJson(QJsonDocument::Compact);
    const QByteArray rest = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    if (rest.size() > 2) {
        line.chop(1);
        line += ',' + rest.mid(1);
    }
    line += '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out_);
    std::fflush(out_);
}
