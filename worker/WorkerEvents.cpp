/*
 * Turns the steps of a download into lines of JSON on a stdio stream. The instance methods each
 * build the fields of one event and pass them to Emit, which adds the current port, writes the
 * line and flushes it. Port and unit are held as state, so a change through their setters shows
 * only in lines written afterwards. EventLine and ResultFields are static and touch no stream,
 * which lets WorkerMessage::MakeResult build a result line of the same shape without a
 * WorkerEvents object.
 */
#include "worker/WorkerEvents.h"

#include "image/FirmwareImage.h"
#include "platform/serial/PortDevice.h"
#include "records/DownloadRecord.h"
#include "worker/WorkerMessage.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

// The stream is borrowed: nothing here closes it, so it must stay open as long as events are
// written.
WorkerEvents::WorkerEvents(std::string port, std::string unit, std::FILE* out)
    : port_(std::move(port)), unit_(QString::fromStdString(unit)), out_(out) {}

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
    // Reached only by a value outside the four enumerators; the switch has no default, so a
    // compiler can warn when a new phase is not handled.
    return "preparing";
}

void WorkerEvents::Start(const platform::PortDevice& device, const FirmwareImage& image,
                         const std::string& recordId) {
    Emit("start", {{"record_id", QString::fromStdString(recordId)},
                   {"device", QString::fromStdString(device.device)},
                   {"device_id", QString::fromStdString(device.device_id)},
                   {"slot", QString::fromStdString(device.slot)},
                   {"unit", unit_},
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
        // 1234.56 becomes 12345.6, rounds to 12346 and goes out as 1234.6. A missing figure is
        // written as null, which the decoder's Figure reads back as no value.
        return v ? QJsonValue(std::round(*v * 10) / 10) : QJsonValue(QJsonValue::Null);
    };
    Emit("progress", {{"percent", percent},
                      {"bytes", static_cast<qint64>(bytes)},
                      {"bytes_per_s", rounded(bytesPerSecond)},
                      {"seconds_left", rounded(secondsLeft)}});
}

void WorkerEvents::Result(const DownloadOutcome& outcome, std::uint32_t resends,
                          std::uint32_t timeouts, const std::string& recordError,
                          const DownloadRecord* kept) {
    WorkerResult result;
    result.ok = outcome.Ok();
    result.outcome = outcome.kind;
    result.status = outcome.status;
    result.reason = QString::fromStdString(outcome.reason);
    result.unit = unit_;
    result.resends = static_cast<int>(resends);
    result.timeouts = static_cast<int>(timeouts);
    result.record_error = QString::fromStdString(recordError);
    // Without a kept record both times stay unset, and ResultFields then leaves them out.
    if (kept) {
        result.started = kept->started.toMSecsSinceEpoch();
        result.ended = kept->ended.toMSecsSinceEpoch();
    }
    Emit("result", ResultFields(result));
}

QJsonObject WorkerEvents::ResultFields(const WorkerResult& result) {
    QJsonObject fields{{"ok", result.ok},
                       {"unit", result.unit},
                       {"resends", result.resends},
                       {"timeouts", result.timeouts}};
    if (result.outcome) {
        // A string_view need not end in a null character, so its size is passed along with its
        // data.
        const std::string_view token = OutcomeToken(*result.outcome);
        fields.insert("outcome",
                      QString::fromUtf8(token.data(), static_cast<qsizetype>(token.size())));
    }
    // DecodeResult demands a reason whenever ok is false, so it is written even when empty.
    if (!result.ok) {
        fields.insert("reason", result.reason);
    }
    if (result.status) {
        fields.insert("status", *result.status);
    }
    if (!result.record_error.isEmpty()) {
        fields.insert("record_error", result.record_error);
    }
    // In the record's own words, so a reader takes the same milliseconds from either.
    if (result.started && result.ended) {
        const auto time = [](std::int64_t ms) {
            return QString::fromStdString(IsoTimestamp(QDateTime::fromMSecsSinceEpoch(ms)));
        };
        fields.insert("started", time(*result.started));
        fields.insert("ended", time(*result.ended));
    }
    return fields;
}

QByteArray WorkerEvents::EventLine(const std::string& port, const char* event,
                                   const QJsonObject& fields) {
    // "port" and "event" lead, so a person reading the raw lines sees them first; QJsonObject
    // sorts its keys, so the line is put together here.
    QJsonObject head{{"port", QString::fromStdString(port)}, {"event", event}};
    QByteArray line = QJsonDocument(head).toJson(QJsonDocument::Compact);
    const QByteArray rest = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    // An object without fields is just "{}", two bytes, and adds nothing. Otherwise the two
    // objects are spliced: {"port":"COM3"} loses its closing brace, {"text":"x"} its opening one,
    // and a comma joins them. The fields must not hold "port" or "event" themselves, or the key
    // would appear twice.
    if (rest.size() > 2) {
        line.chop(1);
        line += ',' + rest.mid(1);
    }
    // JSON escapes line feeds inside strings, so this is the only raw one and a reader can split
    // on it.
    line += '\n';
    return line;
}

void WorkerEvents::Emit(const char* event, const QJsonObject& fields) {
    const QByteArray line = EventLine(port_, event, fields);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out_);
    std::fflush(out_);
}
