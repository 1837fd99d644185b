#include "records/DownloadRecord.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QUuid>
#include <cstdio>
#include <cstdlib>

std::string NewRecordId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string IsoTimestamp(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    const int offsetSeconds = local.offsetFromUtc();
    // The sign is printed separately, so the parts are taken from the absolute value: -12600
    // seconds is 210 minutes and gives "-03:30".
    const int offsetMinutes = std::abs(offsetSeconds) / 60;
    char offset[16];
    std::snprintf(offset, sizeof offset, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+',
                  offsetMinutes / 60, offsetMinutes % 60);
    return local.toString("yyyy-MM-ddTHH:mm:ss.zzz").toStdString() + offset;
}

QByteArray DownloadRecord::ToJsonLine() const {
    const auto text = [](const std::string& s) { return QString::fromStdString(s); };
    QJsonObject object{
        {"program", text(program)},
        {"port", text(port)},
        {"device", text(device)},
        {"device_id", text(device_id)},
        {"slot", text(slot)},
        {"unit", text(unit)},
        {"image_label", text(image_label)},
        {"image_source", text(image_source)},
        {"image_sha256", text(image_sha256)},
        {"image_size", static_cast<qint64>(image_size)},
        {"started", text(IsoTimestamp(started))},
        {"ended", text(IsoTimestamp(ended))},
        {"ok", ok},
        {"resends", static_cast<qint64>(resends)},
        {"timeouts", static_cast<qint64>(timeouts)},
        {"bytes_sent", static_cast<qint64>(bytes_sent)},
    };
    if (!record_id.empty()) {
        object.insert("record_id", text(record_id));
    }
    if (!station.empty()) {
        object.insert("station", text(station));
    }
    if (seq > 0) {
        object.insert("seq", static_cast<qint64>(seq));
    }
    if (!ok) {
        object.insert("reason", text(reason));
    }
    if (!outcome.empty()) {
        object.insert("outcome", text(outcome));
    }
    if (status) {
        object.insert("status", *status);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}
