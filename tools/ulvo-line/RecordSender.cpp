/*
 * Writes batches into the records table, each in one transaction, and answers what the table
 * already holds. SendOnce copies the rows into a temporary table and inserts from there, because
 * COPY itself cannot pass over rows that exist. Send wraps it: a failure is rolled back, and a
 * duplicate is examined by FindClash to tell a real clash of two records from a passing race.
 * prepared_ assumes one session, since a temporary table lives only as long as its connection.
 */
#include "tools/ulvo-line/RecordSender.h"

#include "store/StoreError.h"
#include "tools/ulvo-line/StoreRowCopy.h"

#include <algorithm>

namespace {

// The batch's rows as COPY reads them; dropped at each commit, so a killed transaction leaves
// nothing behind and the next one starts empty.
constexpr const char* CreateBatchTable =
    "CREATE TEMPORARY TABLE IF NOT EXISTS forward_batch (record_id uuid, station text, "
    "seq bigint, host text, program text, port text, device text, device_id text, slot text, "
    "unit text, image_label text, image_source text, image_sha256 text, image_size bigint, "
    "started timestamptz, ended timestamptz, ok boolean, outcome text, status integer, "
    "reason text, resends bigint, timeouts bigint, bytes_sent bigint) ON COMMIT DELETE ROWS";

constexpr qsizetype ChunkBytes = 256 * 1024;

// Retries of a batch whose unique violation on (station, seq) turned out to be the same record:
// another forwarder, of a station named otherwise, sent it at the same moment.
constexpr int SameRecordRetries = 3;

// An array literal of texts for a parameter: every element quoted, its quotes and backslashes
// escaped, so no text can end an element.
std::string TextArray(const std::vector<std::string>& texts) {
    std::string out = "{";
    for (const std::string& text : texts) {
        if (out.size() > 1) {
            out += ',';
        }
        out += '"';
        for (const char c : text) {
            // A text a"b becomes "a\"b" inside the braces, so its quote does not close the
            // element.
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

} // namespace

RecordSender::RecordSender(store::StoreConnection& connection, const std::string& station)
    : connection_(connection), lockName_("ulvo-line forward " + station) {}

std::int64_t RecordSender::StoredSeq(const std::string& station) {
    const store::StoreRows rows =
        connection_.Execute("SELECT max(seq) FROM ulvo.records WHERE station = $1", {station});
    const std::optional<std::string>& value = rows.At(0, 0);
    // max over no rows is null, which becomes 0: nothing numbered is stored for the station.
    return value ? std::stoll(*value) : 0;
}

std::optional<StationClash::Side> RecordSender::StoredRecord(const std::string& station,
                                                             std::int64_t seq) {
    const store::StoreRows rows =
        connection_.Execute("SELECT record_id, host FROM ulvo.records WHERE station = $1 AND "
                            "seq = $2",
                            {station, std::to_string(seq)});
    if (rows.empty()) {
        return std::nullopt;
    }
    return StationClash::Side{rows.At(0, 0).value_or(""), rows.At(0, 1).value_or(""), "", 0};
}

std::int64_t RecordSender::Send(const StoreRowBatch& batch) {
    for (int attempt = 0;; ++attempt) {
        try {
            return SendOnce(batch);
        } catch (const store::StoreError& error) {
            if (error.kind() != store::StoreError::Kind::Duplicate) {
                RollBack();
                throw;
            }
            // PostgreSQL refuses further queries in a failed transaction, so the rollback must
            // come before FindClash runs its own.
            RollBack();
            if (std::optional<StationClash> clash = FindClash(batch)) {
                throw *clash;
            }
            // attempt counts from 0, so the third duplicate without a clash is passed on to the
            // caller.
            if (attempt + 1 >= SameRecordRetries) {
                throw;
            }
        }
    }
}

std::int64_t RecordSender::SendOnce(const StoreRowBatch& batch) {
    if (!prepared_) {
        // Created before BEGIN, so a later rollback does not remove the table while prepared_ says
        // it is there.
        connection_.Execute(CreateBatchTable);
        prepared_ = true;
    }
    connection_.Execute("BEGIN");
    // Held until the transaction ends, so forwarders of the same station name take turns, and
    // commit and rollback both release it.
    connection_.Execute("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {lockName_});
    const QByteArray& text = batch.CopyText();
    qsizetype sent = 0;
    connection_.CopyIn(std::string("COPY forward_batch (") + StoreRowCopy::Columns + ") FROM STDIN",
                       [&](QByteArray& chunk) {
                           if (sent >= text.size()) {
                               return false;
                           }
                           // A text of 600 KiB goes out as pieces of 256, 256 and 88 KiB; the call
                           // after that returns false.
                           const qsizetype size = std::min(ChunkBytes, text.size() - sent);
                           chunk = text.mid(sent, size);
                           sent += size;
                           return true;
                       });
    // Only a repeated record_id is passed over, which makes sending a batch again harmless. The
    // same station and seq under another id still raises the unique violation that Send handles.
    // affected counts just the rows that were new.
    const store::StoreRows inserted = connection_.Execute(
        std::string("INSERT INTO ulvo.records (") + StoreRowCopy::Columns + ") SELECT " +
        StoreRowCopy::Columns + " FROM forward_batch ON CONFLICT (record_id) DO NOTHING");
    connection_.Execute("COMMIT");
    return inserted.affected;
}

void RecordSender::RollBack() {
    // On a connection that is gone there is nothing to roll back: the server did.
    if (connection_.Socket() < 0) {
        return;
    }
    // A failing rollback is swallowed so that the caller still sees the error that led here.
    try {
        connection_.Execute("ROLLBACK");
    } catch (const store::StoreError&) {
    }
}

std::optional<StationClash> RecordSender::FindClash(const StoreRowBatch& batch) {
    std::vector<std::string> stations;
    std::string seqs = "{";
    // Both arrays grow together, because unnest pairs them by position; a key without a seq must
    // be left out of both.
    for (const StoreRowBatch::Key& key : batch.Keys()) {
        if (key.seq) {
            stations.push_back(key.station);
            seqs += (seqs.size() > 1 ? "," : "") + std::to_string(*key.seq);
        }
    }
    seqs += "}";
    const store::StoreRows rows = connection_.Execute(
        "SELECT r.station, r.seq, r.record_id, r.host FROM ulvo.records r JOIN "
        "unnest($1::text[], $2::bigint[]) AS b(station, seq) ON r.station = b.station AND "
        "r.seq = b.seq",
        {TextArray(stations), seqs});
    // The keys are walked again because only they know the local file and line. A stored row with
    // the same record_id is the same record and no clash.
    for (const StoreRowBatch::Key& key : batch.Keys()) {
        if (!key.seq) {
            continue;
        }
        for (std::size_t r = 0; r < rows.rows.size(); ++r) {
            if (rows.At(r, 0) == key.station && rows.At(r, 1) == std::to_string(*key.seq) &&
                rows.At(r, 2) != key.record_id) {
                return StationClash(
                    key.station, *key.seq, {key.record_id, batch.Host(), key.file, key.line},
                    {rows.At(r, 2).value_or(""), rows.At(r, 3).value_or(""), "", 0});
            }
        }
    }
    return std::nullopt;
}
