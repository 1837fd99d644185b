/*
 * Runs a batch of read-only statements in parallel, one thread to a connection, against one shared
 * snapshot. The constructor opens a transaction on each connection and hands the first one's
 * exported snapshot to the others; Run deals the statements out by index and joins its threads;
 * the destructor ends the transactions. They stay open between calls, so repeated Runs read the
 * same state of the store.
 */
#include "store/StoreSnapshotReads.h"

#include "store/StoreError.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace store {

namespace {

constexpr const char* Begin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";

// A snapshot's name as the server makes it ("00000003-0000001B-1"). SET TRANSACTION SNAPSHOT
// takes no parameter, so the name goes into the statement's text: only a name of this form
// does.
bool SnapshotName(const std::string& name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-';
    });
}

} // namespace

StoreSnapshotReads::StoreSnapshotReads(const std::string& conninfo, StoreBounds bounds,
                                       std::size_t connections, const std::string& workMemory)
    : workMemory_(workMemory) {
    connections_.push_back(std::make_unique<StoreConnection>(conninfo, bounds));
    StoreConnection& first = *connections_.front();
    first.Execute(Begin);
    // The last argument, true, makes the setting local to this transaction.
    first.Execute("SELECT set_config('work_mem', $1, true)", {workMemory});
    if (connections <= 1) {
        return;
    }
    const std::string snapshot = first.Execute("SELECT pg_export_snapshot()").At(0, 0).value_or("");
    if (!SnapshotName(snapshot)) {
        throw StoreError(StoreError::Kind::Other, "the store named its snapshot \"" + snapshot +
                                                      "\", not as PostgreSQL does");
    }
    for (std::size_t n = 1; n < connections; ++n) {
        connections_.push_back(std::make_unique<StoreConnection>(conninfo, bounds));
        StoreConnection& next = *connections_.back();
        next.Execute(Begin);
        // PostgreSQL takes a snapshot only before the transaction's first query, so this comes
        // ahead of the set_config SELECT, and only while the exporting transaction, the first
        // connection's, is open.
        next.Execute("SET TRANSACTION SNAPSHOT '" + snapshot + "'");
        next.Execute("SELECT set_config('work_mem', $1, true)", {workMemory});
    }
}

StoreSnapshotReads::~StoreSnapshotReads() {
    // Read-only transactions: ending them any way leaves the store as it was.
    for (const auto& connection : connections_) {
        try {
            connection->Execute("COMMIT");
        } catch (const std::exception&) {
            // A connection lost on the way has ended its transaction with it.
        }
    }
}

std::vector<StoreRows> StoreSnapshotReads::Run(const std::vector<Statement>& statements) {
    std::vector<StoreRows> rows(statements.size());
    std::vector<std::exception_ptr> failures(connections_.size());
    const auto work = [&](std::size_t connection) {
        try {
            StoreConnection& on = *connections_[connection];
            // With 2 connections and 5 statements, connection 0 runs 0, 2 and 4, connection 1 runs
            // 1 and 3. No two threads write the same element of `rows`, so no lock is needed.
            for (std::size_t n = connection; n < statements.size(); n += connections_.size()) {
                const Statement& statement = statements[n];
                if (!statement.workMemory.empty()) {
                    on.Execute("SELECT set_config('work_mem', $1, true)", {statement.workMemory});
                }
                rows[n] = on.Execute(statement.sql, statement.params);
                if (!statement.workMemory.empty()) {
                    on.Execute("SELECT set_config('work_mem', $1, true)", {workMemory_});
                }
            }
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it waits here for
            // the calling thread; this connection's remaining statements are skipped.
            failures[connection] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t connection = 1; connection < connections_.size(); ++connection) {
        threads.emplace_back(work, connection);
    }
    // The calling thread serves connection 0, so a single connection starts no thread.
    work(0);
    for (std::thread& thread : threads) {
        thread.join();
    }
    // With several failures the lowest connection's is thrown, not the earliest in time.
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    return rows;
}

} // namespace store
