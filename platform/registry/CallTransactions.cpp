#include "platform/registry/CallTransactions.h"

#include <sqlite3.h>

#include <iterator>

namespace platform::reg {
namespace {

// In the order of CallTransactions::Stmt. Savepoint names are SQL text, so there is one, ours.
const char* const StmtSql[] = {
    "BEGIN IMMEDIATE", "BEGIN",        "COMMIT",           "ROLLBACK",
    "SAVEPOINT call",  "RELEASE call", "ROLLBACK TO call",
};

} // namespace

void CallTransactions::Prepare() {
    static_assert(std::size(StmtSql) == StmtCount);
    file_.PrepareAll(StmtSql, stmts_.data(), StmtCount);
    if (!file_.ReadOnly()) {
        waiting_.Open(file_.Path());
    }
}

void CallTransactions::Finalize() {
    StoreFile::FinalizeAll(stmts_.data(), StmtCount);
    waiting_.Close();
    held_ = false;
    giveWay_ = false;
}

bool CallTransactions::Run(Stmt stmt) {
    sqlite3_stmt* s = stmts_[stmt];
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE;
}

bool CallTransactions::InTransaction() const {
    return sqlite3_get_autocommit(file_.Db()) == 0;
}

void CallTransactions::Begin(bool write) {
    const bool takesLock = write && !file_.ReadOnly();
    if (takesLock) {
        waiting_.Announce();
    }
    const bool begun = Run(takesLock ? BeginWrite : BeginRead);
    if (takesLock) {
        waiting_.Withdraw();
    }
    if (!begun) {
        throw StoreFailure{file_.Fail(sqlite3_errcode(file_.Db()), "write")};
    }
}

void CallTransactions::BeginShared() {
    const bool writes = batchKind_ == BatchKind::Writes;
    if (writes && giveWay_) {
        giveWay_ = false;
        waiting_.WaitForWaiters(GiveWayLimit, GiveWayPause);
    }
    try {
        Begin(writes);
    } catch (const StoreFailure& f) {
        if (writes) {
            KeepFailure(f.code);
        }
        throw;
    }
    held_ = true;
    heldSince_ = std::chrono::steady_clock::now();
    ++lockRun_;
}

std::uint64_t CallTransactions::LockRun() const {
    const bool locked =
        held_ && batchKind_ == BatchKind::Writes && !file_.ReadOnly() && mode_ != CallMode::Own;
    return locked ? lockRun_ : NoLockRun;
}

void CallTransactions::KeepFailure(std::int32_t code) {
    if (batchFailure_ == Success) {
        batchFailure_ = code;
    }
    if (batchKind_ == BatchKind::Writes && progress_.failure == Success) {
        progress_.failure = code;
    }
}

void CallTransactions::CommitOrRollback() {
    if (!InTransaction()) {
        return;
    }
    if (Run(Commit)) {
        return;
    }
    const std::int32_t code = file_.Fail(sqlite3_errcode(file_.Db()), "write");
    Run(Rollback);
    throw StoreFailure{code};
}

void CallTransactions::BeginCall(bool write) {
    mode_ = CallMode::Own;
    if (batchDepth_ == 0) {
        Begin(write);
        return;
    }
    if (batchKind_ == BatchKind::Reads && write) {
        // A read transaction cannot take the write lock once another process has committed
        // since it began, so a write inside a read batch runs on its own, as outside a batch.
        CommitHeld();
        Begin(true);
        return;
    }
    if (batchKind_ == BatchKind::Writes && write && progress_.failure != Success) {
        throw StoreFailure{progress_.failure};
    }
    if (!held_) {
        if (batchKind_ == BatchKind::Writes && !write) {
            // Until the batch writes, a read waits for no other writer, as outside a batch.
            Begin(false);
            return;
        }
        BeginShared();
    }
    if (!write) {
        mode_ = CallMode::Joined;
        return;
    }
    if (!Run(Savepoint)) {
        throw StoreFailure{file_.Fail(sqlite3_errcode(file_.Db()), "write")};
    }
    mode_ = CallMode::Savepoint;
}

void CallTransactions::EndCall(bool ok, std::int32_t failure) {
    if (!ok) {
        // What the call made is undone (or the whole transaction is gone): the rows found in
        // this run may not be there any more.
        ++lockRun_;
    }
    if (mode_ == CallMode::Own) {
        if (ok) {
            CommitOrRollback();
        } else if (InTransaction()) {
            Run(Rollback);
        }
        return;
    }
    if (!InTransaction()) {
        // SQLite ends the whole transaction on some failures (a full disk, an I/O error): the
        // batch's calls since its last commit are gone with it.
        held_ = false;
        KeepFailure(ok ? AccessDenied : failure);
        return;
    }
    if (mode_ == CallMode::Savepoint) {
        if (!ok) {
            Run(RollbackTo);
        }
        if (!Run(Release)) {
            ++lockRun_;
            throw StoreFailure{file_.Fail(sqlite3_errcode(file_.Db()), "write")};
        }
        progress_.applied += ok;
    }
    if (held_ && std::chrono::steady_clock::now() - heldSince_ >= BatchHoldLimit) {
        // Asked before the commit, while this batch still holds the lock: whoever waits then
        // waits for this batch.
        giveWay_ = batchKind_ == BatchKind::Writes && waiting_.AnyWaiting();
        CommitShared(true);
    }
}

void CallTransactions::CommitShared(bool rethrow) {
    held_ = false;
    try {
        CommitOrRollback();
        progress_.committed = progress_.applied;
    } catch (const StoreFailure& f) {
        KeepFailure(f.code);
        if (rethrow) {
            throw;
        }
    }
}

void CallTransactions::BeginBatch(BatchKind kind) {
    if (batchDepth_++ == 0) {
        batchKind_ = kind;
        batchFailure_ = Success;
        giveWay_ = false;
        if (kind == BatchKind::Writes) {
            progress_ = BatchProgress{};
        }
    }
}

std::int32_t CallTransactions::EndBatch() {
    if (batchDepth_ == 0 || --batchDepth_ > 0) {
        return Success;
    }
    CommitHeld();
    const std::int32_t failure = batchFailure_;
    batchFailure_ = Success;
    return failure;
}

void CallTransactions::CommitHeld() {
    if (held_) {
        CommitShared(false);
    }
}

} // namespace platform::reg
