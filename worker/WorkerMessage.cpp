#include "worker/WorkerMessage.h"

#include "records/RecordScanner.h"
#include "worker/WorkerEvents.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <stdexcept>

namespace {

// Thrown inside the decoder only: a field the event cannot do without is missing or of the
// wrong type.
class MissingField : public std::runtime_error {
public:
    // The message becomes the error of a WorkerBrokenLine: "start", "device" and "the text" give:
    // start line without the text "device".
    MissingField(const QString& event, const char* field, const char* type)
        : std::runtime_error(QString("%1 line without %2 \"%3\"")
                                 .arg(event, type, QString::fromLatin1(field))
                                 .toStdString()) {}
};

// Reads the members of one event by type. Text, Integer and Flag throw when the type is wrong;
// Figure, TextOr and IntegerOr give none or the fallback. A missing key reads as an undefined
// value, which fails the same type test, so absent and mistyped are treated alike.
class Fields {
public:
    Fields(const QJsonObject& object, QString event) : object_(object), event_(std::move(event)) {}

    QString Text(const char* name) const {
        const QJsonValue value = object_.value(QLatin1String(name));
        if (!value.isString()) {
            throw MissingField(event_, name, "the text");
        }
        return value.toString();
    }
    qint64 Integer(const char* name) const {
        const QJsonValue value = object_.value(QLatin1String(name));
        if (!value.isDouble()) {
            throw MissingField(event_, name, "the number");
        }
        // JSON has one number type, so the test above also lets a fraction through; toInteger()
        // gives 0 for a number that is not whole.
        return value.toInteger();
    }
    bool Flag(const char* name) const {
        const QJsonValue value = object_.value(QLatin1String(name));
        if (!value.isBool()) {
            throw MissingField(event_, name, "the true or false");
        }
        return value.toBool();
    }
    // Null, or absent, while the worker has no figure yet.
    std::optional<double> Figure(const char* name) const {
        const QJsonValue value = object_.value(QLatin1String(name));
        return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
    }
    // A worker from before units writes none: it was given none.
    QString TextOr(const char* name, const QString& fallback) const {
        const QJsonValue value = object_.value(QLatin1String(name));
        return value.isString() ? value.toString() : fallback;
    }
    // The link's counts and the status are extras to a result: a line without them still
    // tells how the download ended.
    qint64 IntegerOr(const char* name, qint64 fallback) const {
        const QJsonValue value = object_.value(QLatin1String(name));
        return value.isDouble() ? value.toInteger() : fallback;
    }

private:
    // Held by reference: the object must outlive this reader, as it does in DecodeBody, where the
    // reader is a local.
    const QJsonObject& object_;
    QString event_;
};

WorkerResult DecodeResult(const QJsonObject& object, const Fields& fields) {
    WorkerResult result;
    result.ok = fields.Flag("ok");
    if (!result.ok) {
        result.reason = fields.Text("reason");
    }
    const QJsonValue outcome = object.value("outcome");
    if (outcome.isString()) {
        result.outcome = OutcomeFromToken(outcome.toString().toStdString());
    } else if (result.ok) {
        // A worker from before outcome tokens: ok can only mean completed; how a failure ended
        // it did not say.
        result.outcome = OutcomeKind::Completed;
    }
    if (object.value("record_error").isString()) {
        result.record_error = object.value("record_error").toString();
    }
    if (object.value("status").isDouble()) {
        result.status = object.value("status").toInt();
    }
    result.unit = fields.TextOr("unit", QString());
    result.resends = static_cast<int>(fields.IntegerOr("resends", 0));
    result.timeouts = static_cast<int>(fields.IntegerOr("timeouts", 0));
    // The times are there only together, as the record they come from has both.
    std::int64_t started = 0;
    std::int64_t ended = 0;
    if (RecordScanner::ParseTime(fields.TextOr("started", QString()).toStdString(), started) &&
        RecordScanner::ParseTime(fields.TextOr("ended", QString()).toStdString(), ended)) {
        result.started = started;
        result.ended = ended;
    }
    return result;
}

WorkerMessage::Body DecodeBody(const QJsonObject& object, const QString& event) {
    const Fields fields(object, event);
    if (event == "start") {
        WorkerStart start;
        start.record_id = fields.TextOr("record_id", QString());
        start.device = fields.Text("device");
        start.device_id = fields.Text("device_id");
        // A worker from before slots writes none: its COM name was not pinned.
        start.slot = fields.TextOr("slot", QString());
        start.unit = fields.TextOr("unit", QString());
        start.image_size = fields.Integer("image_size");
        start.image_label = fields.Text("image_label");
        start.image_sha256 = fields.Text("image_sha256");
        return start;
    }
    if (event == "phase") {
        return WorkerPhase{fields.Text("phase")};
    }
    if (event == "line") {
        return WorkerLine{fields.Text("text")};
    }
    if (event == "progress") {
        WorkerProgress progress;
        progress.percent = static_cast<int>(fields.Integer("percent"));
        progress.bytes = fields.Integer("bytes");
        progress.bytes_per_s = fields.Figure("bytes_per_s");
        progress.seconds_left = fields.Figure("seconds_left");
        return progress;
    }
    if (event == "result") {
        return DecodeResult(object, fields);
    }
    return WorkerUnknownEvent{event};
}

} // namespace

WorkerMessage WorkerMessage::Decode(const QByteArray& line) {
    WorkerMessage message;
    // Kept before anything is parsed, so a broken line can also be shown or passed on just as it
    // came.
    message.line_ = line;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // An array such as [1] parses without an error, so being an object is a test of its own with
    // its own message.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        message.body_ = WorkerBrokenLine{error.error != QJsonParseError::NoError
                                             ? "not JSON: " + error.errorString()
                                             : QString("not a JSON object")};
        return message;
    }
    const QJsonObject object = document.object();
    const QJsonValue event = object.value("event");
    const QJsonValue port = object.value("port");
    if (!event.isString() || !port.isString()) {
        message.body_ = WorkerBrokenLine{"a JSON object without \"event\" and \"port\""};
        return message;
    }
    // Set before the fields are decoded, so a line that breaks on one of them still names its
    // port. The two returns above leave the port empty.
    message.port_ = port.toString();
    try {
        message.body_ = DecodeBody(object, event.toString());
    } catch (const MissingField& missing) {
        message.body_ = WorkerBrokenLine{QString::fromUtf8(missing.what())};
    }
    return message;
}

WorkerMessage WorkerMessage::MakeResult(const QString& port, const WorkerResult& result) {
    WorkerMessage message;
    message.port_ = port;
    // Without its line feed, as the reader hands on the lines the worker wrote.
    message.line_ =
        WorkerEvents::EventLine(port.toStdString(), "result", WorkerEvents::ResultFields(result))
            .chopped(1);
    message.body_ = result;
    return message;
}
