#pragma once

// The transactions the public calls run in. Outside a batch every call is one transaction of
// its own. Inside a batch (BeginBatch to EndBatch) the calls share one transaction, each write
// call in a savepoint of its own, so a failed call is still undone alone and the calls before
// it stay; the shared transaction is committed when the batch ends and whenever it has been
// held for BatchHoldLimit, so other processes see the batch's calls in runs of whole calls. A
// write batch gives way after such a commit only when another writer waits for the lock
// (WaitingWriters), so it costs nothing when nobody does and another writer never waits long.

#include "platform/registry/RegistryService.h"
#include "platform/registry/StoreFile.h"
#include "platform/registry/WaitingWriters.h"

#include <array>
#include <chrono>
#include <cstdint>

struct sqlite3_stmt;

namespace platform::reg {

// A batch commits after holding its transaction this long, well inside another writer's
// BusyTimeout.
inline constexpr std::chrono::milliseconds BatchHoldLimit = BusyTimeout / 20;
// A write batch that gives way waits for the waiting writers to take their turns, at most this
// long: a writer gives up after BusyTimeout, so one that still waits after it has stopped.
inline constexpr std::chrono::milliseconds GiveWayLimit = BusyTimeout;
// When the waiting writers cannot be seen (no file beside the store), the batch pauses this
// long instead: the longest nap of SQLite's own busy timeout, so even a writer napping that
// long finds the lock free once.
inline constexpr std::chrono::milliseconds GiveWayPause{100};

class CallTransactions {
public:
    explicit CallTransactions(StoreFile& file) : file_(file) {}
    CallTransactions(const CallTransactions&) = delete;
    CallTransactions& operator=(const CallTransactions&) = delete;
    ~CallTransactions() { Finalize(); }

    // Prepares the statements once the file is open; Finalize before the file closes.
    void Prepare();
    void Finalize();

    // Around each public call. A call that may write says so at the start: a read transaction
    // that later writes can fail against a writer in another process instead of waiting for
    // it. EndCall throws StoreFailure when the call's work could not be committed.
    void BeginCall(bool write);
    void EndCall(bool ok, std::int32_t failure);

    // Batches nest; the outermost one decides the kind and its end commits.
    void BeginBatch(BatchKind kind);
    std::int32_t EndBatch();
    // Commits the batch's transaction when one is held, as before the store closes; a failure
    // is kept for EndBatch.
    void CommitHeld();
    // Leaves every batch, as when the store is closed for good; a later EndBatch does nothing.
    void ForgetBatches() { batchDepth_ = 0; }
    // Where the outermost write batch under way, or else the last one, has got.
    BatchProgress Progress() const { return progress_; }
    // The run of the write lock the call under way belongs to: a number that stays the same
    // while the batch holds the store's write lock and nothing of this connection's was undone,
    // and changes when either happens. NoLockRun when the call does not run under a write batch's
    // lock (another process may change the store between its statements' transactions).
    std::uint64_t LockRun() const;
    static constexpr std::uint64_t NoLockRun = 0;

private:
    enum Stmt {
        BeginWrite,
        BeginRead,
        Commit,
        Rollback,
        Savepoint,
        Release,
        RollbackTo,
        StmtCount
    };
    // How the call under way runs: in a transaction of its own, in a savepoint of the batch's
    // transaction, or plainly inside the batch's transaction (a read).
    enum class CallMode { Own, Savepoint, Joined };

    void Begin(bool write);
    // Begin for the batch's shared transaction; a failure there ends what the batch can do.
    void BeginShared();
    void KeepFailure(std::int32_t code);
    // Commits the batch's transaction; a failure is kept for EndBatch, and thrown on when
    // `rethrow`.
    void CommitShared(bool rethrow);
    // Commits the open transaction, rolling it back when the commit fails; throws StoreFailure.
    void CommitOrRollback();
    // Runs a statement without rows to its end; false when it failed.
    bool Run(Stmt stmt);
    bool InTransaction() const;

    StoreFile& file_;
    std::array<sqlite3_stmt*, StmtCount> stmts_{};
    int batchDepth_ = 0;
    BatchKind batchKind_ = BatchKind::Reads;
    // The batch's transaction is open, since heldSince_.
    bool held_ = false;
    std::chrono::steady_clock::time_point heldSince_;
    // The write batch committed while another writer waited, so it lets the waiters go first.
    bool giveWay_ = false;
    // The first failure of the store itself in the batch (a commit, taking the lock): the calls
    // of its run are not in the store, and a write batch refuses its write calls from then on.
    std::int32_t batchFailure_ = Success;
    BatchProgress progress_;
    // Counts the runs of the write lock, and the undoings inside one (see LockRun).
    std::uint64_t lockRun_ = NoLockRun;
    WaitingWriters waiting_;
    CallMode mode_ = CallMode::Own;
};

} // namespace platform::reg
