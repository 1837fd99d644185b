/*
 * Brings the schema into a fresh PostgreSQL server and answers questions about ulvo.records with
 * SQL run through psql. Answers come back as text: the counts are parsed to numbers, while
 * WaitFor() and Seqs() work on the text itself. Two free functions make the JSON lines and ids
 * that tests use as records.
 */
#include "tests/support/LineStore.h"

#include "store/StoreConnection.h"
#include "store/StoreSchema.h"

#include "tests/support/PumpUntil.h"

#include <QElapsedTimer>
#include <QUuid>

LineStore::LineStore() : LineStore(PostgresCluster::Options{}) {}

LineStore::LineStore(PostgresCluster::Options options) : cluster_(options) {
    // The server already accepts connections here, because cluster_ is built before this body
    // runs.
    store::StoreConnection connection(cluster_.Conninfo(), store::StoreBounds{});
    store::StoreSchema::Bring(connection);
}

std::int64_t LineStore::Rows() const {
    return std::stoll(cluster_.Sql("SELECT count(*) FROM ulvo.records"));
}

std::int64_t LineStore::Rows(const std::string& station) const {
    return std::stoll(
        cluster_.Sql("SELECT count(*) FROM ulvo.records WHERE station = '" + station + "'"));
}

std::int64_t LineStore::Doubled() const {
    // Counts surplus copies: record_ids a, a, b add 3 - 2 = 1.
    return std::stoll(
        cluster_.Sql("SELECT (SELECT count(*) - count(DISTINCT record_id) FROM ulvo.records) + "
                     "(SELECT count(seq) - count(DISTINCT (station, seq)) FROM ulvo.records)"));
}

bool LineStore::WaitFor(const std::string& sql, const std::string& expected) const {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < HangCeilingMs) {
        // Compares the whole text, so a count is expected as "3". No sleep is needed, as each
        // query waits for its own psql process; a failing statement throws out of the loop.
        if (cluster_.Sql(sql) == expected) {
            return true;
        }
    }
    return false;
}

std::string LineStore::Seqs(const std::string& station) const {
    // Sorts by number, not text: 10, 2 and 1 give "1,2,10", and a missing seq shows as a gap.
    return cluster_.Sql("SELECT coalesce(string_agg(seq::text, ',' ORDER BY seq), '') FROM "
                        "ulvo.records WHERE station = '" +
                        station + "' AND seq IS NOT NULL");
}

std::string RecordLine(const std::string& station, std::int64_t seq, const std::string& unit,
                       const std::string& recordId) {
    // Each optional field brings its own trailing comma, so leaving one out keeps the JSON valid:
    // fixed fields always follow.
    std::string line = "{";
    if (!recordId.empty()) {
        line += "\"record_id\":\"" + recordId + "\",";
    }
    if (!station.empty()) {
        line += "\"station\":\"" + station + "\",";
    }
    if (seq > 0) {
        line += "\"seq\":" + std::to_string(seq) + ",";
    }
    // Everything from here but the unit is constant, so equal arguments give identical lines.
    return line +
           "\"program\":\"ulvo-flash\",\"port\":\"COM1\",\"device\":\"/dev/ttyUSB0\","
           "\"device_id\":\"\",\"slot\":\"\",\"unit\":\"" +
           unit +
           "\",\"image_label\":\"Ulvo 5.01.002\",\"image_source\":\"embedded\","
           "\"image_sha256\":\"" +
           std::string(64, 'a') +
           "\",\"image_size\":524288,\"started\":\"2026-12-31T08:00:00.000+00:00\","
           "\"ended\":\"2026-12-31T08:01:00.000+00:00\",\"ok\":true,\"resends\":0,"
           "\"timeouts\":0,\"bytes_sent\":524288,\"outcome\":\"completed\"}";
}

std::string FreshRecordId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}
