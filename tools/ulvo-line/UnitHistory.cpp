/*
 * Looks up the downloads of one unit and turns each row into a JSON object, keeping the order of
 * the query.
 */
#include "tools/ulvo-line/UnitHistory.h"

#include <QJsonObject>
#include <QString>

namespace {

// Keeps NULL apart from an empty text: the first becomes a JSON null, the second "".
QJsonValue Text(const std::optional<std::string>& value) {
    return value ? QJsonValue(QString::fromStdString(*value)) : QJsonValue(QJsonValue::Null);
}

} // namespace

// An empty unit gives an empty array, since records without a unit carry "" and would otherwise be
// listed as one unit's history. Downloads with the same start are ordered by station and then by
// falling seq, where PostgreSQL puts rows without a seq first.
QJsonArray UnitHistory::Read(store::StoreConnection& connection, const std::string& unit) {
    // Times in UTC with their offset, as the records write them.
    const store::StoreRows rows = connection.Execute(
        "SELECT to_char(started AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
        "to_char(ended AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), station, slot, "
        "port, image_label, ok, outcome, reason FROM ulvo.records WHERE unit = $1 AND unit <> '' "
        "ORDER BY started DESC, station, seq DESC LIMIT $2",
        {unit, std::to_string(MaxDownloads)});
    QJsonArray downloads;
    // The column numbers below follow the SELECT list, so both must change together; the unit is
    // not selected but taken from the argument.
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        downloads.append(QJsonObject{
            {"started", Text(rows.At(r, 0))},
            {"ended", Text(rows.At(r, 1))},
            {"unit", QString::fromStdString(unit)},
            {"station", Text(rows.At(r, 2))},
            {"slot", Text(rows.At(r, 3))},
            {"port", Text(rows.At(r, 4))},
            {"image", Text(rows.At(r, 5))},
            {"ok", rows.At(r, 6).value_or("") == "t"},
            {"outcome", Text(rows.At(r, 7))},
            {"reason", Text(rows.At(r, 8))},
        });
    }
    return downloads;
}
