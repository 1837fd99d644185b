#pragma once

#include "store/StoreConnection.h"
#include "tools/ulvo-line/StationClash.h"
#include "tools/ulvo-line/StoreRowBatch.h"

#include <cstdint>
#include <optional>
#include <string>

// This station's side of the store on one connection: what the store holds of a station, and
// a batch of rows sent in one transaction. The rows go by COPY into a temporary table and from
// there into ulvo.records with ON CONFLICT (record_id) DO NOTHING, so a record sent twice (a
// forwarder killed before its commit was told, two forwarders at once) is stored once. Each
// transaction first takes an advisory lock of the station, so two forwarders of one station
// take turns instead of racing on the same rows. Failures travel as StoreError; a (station,
// seq) held under another record as StationClash.
class RecordSender {
public:
    RecordSender(store::StoreConnection& connection, const std::string& station);

    // The highest seq the store holds of `station`, 0 when none.
    std::int64_t StoredSeq(const std::string& station);
    // The store's record of `station` with `seq`: its record_id and host; none when absent.
    std::optional<StationClash::Side> StoredRecord(const std::string& station, std::int64_t seq);
    // Sends the batch in one transaction; gives how many of its rows were new to the store.
    std::int64_t Send(const StoreRowBatch& batch);

private:
    std::int64_t SendOnce(const StoreRowBatch& batch);
    // After a unique violation on (station, seq): the first row of the batch the store holds
    // under another record_id, as a clash.
    std::optional<StationClash> FindClash(const StoreRowBatch& batch);
    void RollBack();

    store::StoreConnection& connection_;
    std::string lockName_;
    bool prepared_ = false;
};
