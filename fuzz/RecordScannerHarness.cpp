// The scanner of download record lines, fed any bytes as one line.
//
// Checked:
// - a line it accepts is a JSON object to Qt's own parser too, and every field it took agrees
//   with Qt's reading: each text field's value ("" where the line has none), `ok`, and
//   `started` and `ended` as Qt reads an ISO 8601 time with milliseconds;
// - the same line scanned again by the same scanner (its buffers reused) reads the same.
#include "fuzz/Harnesses.h"
#include "records/RecordScanner.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <string_view>

namespace {

std::string Differs(const char* field, const std::string& ours, const QJsonObject& object) {
    const QJsonValue value = object.value(field);
    const std::string theirs = value.isUndefined() ? std::string() : value.toString().toStdString();
    if (!value.isUndefined() && !value.isString()) {
        return std::string(field) + " taken as text but Qt reads no string";
    }
    return ours == theirs ? std::string()
                          : std::string(field) + " differs: '" + ours + "' / '" + theirs + "'";
}

std::string TimeDiffers(const char* field, std::int64_t ours, const QJsonObject& object) {
    const QDateTime theirs =
        QDateTime::fromString(object.value(field).toString(), Qt::ISODateWithMs);
    if (!theirs.isValid()) {
        return std::string(field) + " accepted but Qt reads no time in it";
    }
    return theirs.toMSecsSinceEpoch() == ours
               ? std::string()
               : std::string(field) + " differs: " + std::to_string(ours) + " / " +
                     std::to_string(theirs.toMSecsSinceEpoch());
}

bool Same(const ScannedRecord& a, const ScannedRecord& b) {
    return a.program == b.program && a.port == b.port && a.slot == b.slot && a.unit == b.unit &&
           a.image_label == b.image_label && a.image_sha256 == b.image_sha256 &&
           a.outcome == b.outcome && a.started == b.started && a.ended == b.ended && a.ok == b.ok &&
           a.record_id == b.record_id && a.station == b.station && a.seq == b.seq;
}

} // namespace

std::string CheckRecordScanner(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    RecordScanner scanner;
    ScannedRecord record;
    if (scanner.Scan(line, record) != nullptr) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return "accepted a line Qt does not read as an object: " +
               error.errorString().toStdString();
    }
    const QJsonObject object = document.object();
    for (const auto& [field, value] :
         {std::pair<const char*, const std::string*>{"program", &record.program},
          {"port", &record.port},
          {"slot", &record.slot},
          {"unit", &record.unit},
          {"image_label", &record.image_label},
          {"image_sha256", &record.image_sha256},
          {"outcome", &record.outcome},
          {"record_id", &record.record_id},
          {"station", &record.station}}) {
        if (std::string broken = Differs(field, *value, object); !broken.empty()) {
            return broken;
        }
    }
    if (!object.value("ok").isBool() || object.value("ok").toBool() != record.ok) {
        return "ok differs";
    }
    // Compared where a double holds it exactly, as far as Qt's reader is sure of it.
    if (record.seq < 1 ? object.contains("seq")
                       : record.seq < (std::int64_t{1} << 53) &&
                             object.value("seq").toDouble() != static_cast<double>(record.seq)) {
        return "seq differs";
    }
    if (std::string broken = TimeDiffers("started", record.started, object); !broken.empty()) {
        return broken;
    }
    if (std::string broken = TimeDiffers("ended", record.ended, object); !broken.empty()) {
        return broken;
    }
    ScannedRecord again;
    if (scanner.Scan(line, again) != nullptr || !Same(record, again)) {
        return "the same line scanned twice reads differently";
    }
    return {};
}
