#include "store/StoreSchema.h"

#include "store/StoreConnection.h"

#include <array>
#include <vector>

namespace store {

namespace {

// The advisory lock every schema change holds: "ulvo" in ASCII.
constexpr const char* SchemaLockKey = "1970042479";

// What takes the store from version n to n + 1, at index n.
const std::vector<std::vector<const char*>>& Steps() {
    static const std::vector<std::vector<const char*>> steps = {
        {
            "CREATE SCHEMA IF NOT EXISTS ulvo",
            "CREATE TABLE IF NOT EXISTS ulvo.schema_version (version integer NOT NULL)",
            R"sql(CREATE TABLE IF NOT EXISTS ulvo.records (
                record_id uuid PRIMARY KEY,
                station text NOT NULL,
                seq bigint,
                host text NOT NULL,
                program text NOT NULL,
                port text NOT NULL,
                device text NOT NULL DEFAULT '',
                device_id text NOT NULL DEFAULT '',
                slot text NOT NULL DEFAULT '',
                unit text NOT NULL DEFAULT '',
                image_label text NOT NULL DEFAULT '',
                image_source text NOT NULL DEFAULT '',
                image_sha256 text NOT NULL DEFAULT '',
                image_size bigint NOT NULL DEFAULT 0,
                started timestamptz NOT NULL,
                ended timestamptz NOT NULL,
                ok boolean NOT NULL,
                outcome text NOT NULL DEFAULT '',
                status integer,
                reason text NOT NULL DEFAULT '',
                resends bigint NOT NULL DEFAULT 0,
                timeouts bigint NOT NULL DEFAULT 0,
                bytes_sent bigint NOT NULL DEFAULT 0,
                received timestamptz NOT NULL DEFAULT clock_timestamp(),
                CONSTRAINT records_station_seq UNIQUE (station, seq)
            ))sql",
            // The report's period, over the line and by station. The busy time walks the
            // downloads in order of start; with the columns it reads in the index it walks the
            // index alone, no sort and no visit to the table.
            "CREATE INDEX IF NOT EXISTS records_started ON ulvo.records (started) "
            "INCLUDE (ended, ok, outcome)",
            "CREATE INDEX IF NOT EXISTS records_station_started ON ulvo.records (station, started) "
            "INCLUDE (ended, ok, outcome)",
            // Where a unit was flashed, and how often; and the report's units over a long period:
            // a walk of this index in the order of unit and station groups each unit's downloads
            // without a hash table of every unit, reading the index alone.
            "CREATE INDEX IF NOT EXISTS records_unit ON ulvo.records (unit, station) "
            "INCLUDE (started, ended, seq, ok, outcome) WHERE unit <> ''",
        },
    };
    return steps;
}

} // namespace

int StoreSchema::Found(StoreConnection& store) {
    const StoreRows exists = store.Execute("SELECT to_regclass('ulvo.schema_version') IS NOT NULL");
    if (exists.At(0, 0) != "t") {
        return 0;
    }
    const StoreRows version = store.Execute("SELECT max(version) FROM ulvo.schema_version");
    const auto& value = version.At(0, 0);
    return value ? std::stoi(*value) : 0;
}

StoreSchema::Change StoreSchema::Bring(StoreConnection& store) {
    store.Execute("BEGIN");
    try {
        store.Execute("SELECT pg_advisory_xact_lock($1::bigint)", {SchemaLockKey});
        Change change;
        change.from = Found(store);
        change.to = change.from;
        if (change.from > Version) {
            store.Execute("ROLLBACK");
            throw TooNew("the store's schema is version " + std::to_string(change.from) +
                         ", newer than version " + std::to_string(Version) +
                         " that this program knows; use the newer program");
        }
        for (; change.to < Version; ++change.to) {
            for (const char* statement : Steps().at(change.to)) {
                store.Execute(statement);
            }
        }
        if (change.Changed()) {
            store.Execute("DELETE FROM ulvo.schema_version");
            store.Execute("INSERT INTO ulvo.schema_version (version) VALUES ($1::integer)",
                          {std::to_string(change.to)});
        }
        store.Execute("COMMIT");
        return change;
    } catch (const TooNew&) {
        throw;
    } catch (...) {
        try {
            store.Execute("ROLLBACK");
        } catch (...) {
            // A lost connection has rolled the transaction back on the server already.
        }
        throw;
    }
}

void StoreSchema::GrantStation(StoreConnection& store, const std::string& role) {
    const std::string name = store.QuoteIdentifier(role);
    const StoreRows database = store.Execute("SELECT current_database()");
    const std::string databaseName = store.QuoteIdentifier(database.At(0, 0).value_or(""));
    store.Execute("BEGIN");
    try {
        for (const std::string& grant :
             {"GRANT USAGE ON SCHEMA ulvo TO " + name,
              "GRANT SELECT ON ulvo.schema_version TO " + name,
              "GRANT SELECT, INSERT ON ulvo.records TO " + name,
              "GRANT TEMPORARY ON DATABASE " + databaseName + " TO " + name}) {
            store.Execute(grant);
        }
        store.Execute("COMMIT");
    } catch (...) {
        try {
            store.Execute("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

} // namespace store
