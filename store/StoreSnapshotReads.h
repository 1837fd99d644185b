#pragma once

#include "store/StoreBounds.h"
#include "store/StoreConnection.h"
#include "store/StoreRows.h"

#include <memory>
#include <string>
#include <vector>

namespace store {

// Read-only statements run at once, each on a connection of its own, all in one snapshot of the
// store (the first connection's, exported to the others as pg_dump does for its parallel jobs),
// so their figures agree with one another while forwarders keep inserting, and a report takes
// as long as its longest statement rather than all of them one after another.
class StoreSnapshotReads {
public:
    struct Statement {
        std::string sql;
        StoreConnection::Params params;
        // The memory its sorts and hashes may take, when not the connections' own ("16MB"):
        // what the planner weighs a hash of every group against a walk in an index's order by.
        std::string workMemory = {};
    };

    // Opens `connections` connections (at least 1) and their transactions, sharing one snapshot.
    // `workMemory`: the memory each sort or hash may take before it spills to disk ("256MB").
    StoreSnapshotReads(const std::string& conninfo, StoreBounds bounds, std::size_t connections,
                       const std::string& workMemory);
    ~StoreSnapshotReads();
    StoreSnapshotReads(const StoreSnapshotReads&) = delete;
    StoreSnapshotReads& operator=(const StoreSnapshotReads&) = delete;

    // Runs the statements, one a connection at a time (statement n on connection n modulo the
    // connections), and gives their rows in the order given. The first failure travels on as
    // its StoreError once every statement has ended.
    std::vector<StoreRows> Run(const std::vector<Statement>& statements);

    const std::string& Shown() const { return connections_.front()->Shown(); }

private:
    std::string workMemory_;
    std::vector<std::unique_ptr<StoreConnection>> connections_;
};

} // namespace store
