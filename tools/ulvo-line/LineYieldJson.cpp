/*
 * Puts the store's address, the station and the record count into a JSON object and has
 * YieldReportPrinter complete it.
 */
#include "tools/ulvo-line/LineYieldJson.h"

#include "records/YieldReportPrinter.h"

QJsonObject LineYieldJson(const std::string& shownStore, const store::StoreYield::Request& request,
                          const store::StoreYield::Answer& answer) {
    const YieldReportPrinter printer(request.by, request.period);
    // For the whole line station is null rather than left out, so a reader finds the key either
    // way.
    return printer.Json(
        QJsonObject{
            {"store", QString::fromStdString(shownStore)},
            {"station", request.station ? QJsonValue(QString::fromStdString(*request.station))
                                        : QJsonValue(QJsonValue::Null)},
            {"records", static_cast<qint64>(answer.records)},
        },
        answer.groups, answer.total);
}
