#include "records/LostWorkerRecord.h"

#include "records/DownloadRecordLog.h"

#include <QJsonValue>

LostWorkerRecord::LostWorkerRecord(std::string program, std::string port, std::string imageSource) {
    record_.program = std::move(program);
    record_.port = std::move(port);
    record_.image_source = std::move(imageSource);
}

void LostWorkerRecord::Started(const QDateTime& when) {
    record_.started = when;
    record_.bytes_sent = 0;
    began_ = false;
}

void LostWorkerRecord::Take(const QJsonObject& event) {
    const QString kind = event.value("event").toString();
    if (kind == "start") {
        began_ = true;
        record_.device = event.value("device").toString().toStdString();
        record_.device_id = event.value("device_id").toString().toStdString();
        record_.image_label = event.value("image_label").toString().toStdString();
        record_.image_sha256 = event.value("image_sha256").toString().toStdString();
        record_.image_size = static_cast<std::uint32_t>(event.value("image_size").toInteger());
    } else if (kind == "progress") {
        // The last count the worker reported; blocks sent after it went unreported.
        record_.bytes_sent = static_cast<std::uint32_t>(event.value("bytes").toInteger());
    }
}

DownloadRecord LostWorkerRecord::Compose(const QDateTime& ended, const std::string& reason) const {
    DownloadRecord record = record_;
    record.ended = ended;
    record.ok = false;
    record.reason = reason;
    // The worker's link counts died with it.
    record.resends = 0;
    record.timeouts = 0;
    return record;
}

DownloadRecord LostWorkerRecord::Write(const std::string& reason) const {
    DownloadRecord record = Compose(QDateTime::currentDateTime(), reason);
    DownloadRecordLog().Append(record);
    return record;
}
