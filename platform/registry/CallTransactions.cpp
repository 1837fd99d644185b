#include "platform/registry/CallTransactions.h"

#include <sqlite3.h>

#include <iterator>
#include <thread>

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
}

void CallTransactions::Finalize() {
    StoreFile::FinalizeAll(stmts_.data(), StmtCount);
    held_ = false;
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
    if (!Run(write && !file_.ReadOnly() ? BeginWrite : BeginRead)) {
        throw StoreFailure{file_.Fail(sqlite3_errcode(file_.Db()), "write")};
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
    if (!held_) {
        if (batchKind_ == BatchKind::Writes && !write) {
            // Until the batch writes, a read waits for no other writer, as outside a batch.
            Begin(false);
            return;
        }
        if (batchKind_ == BatchKind::Writes) {
            std::this_thread::sleep_until(gaveWayUntil_);
        }
        Begin(batchKind_ == BatchKind::Writes);
        held_ = true;
        heldSince_ = std::chrono::steady_clock::now();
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
        if (batchFailure_ == Success) {
            batchFailure_ = ok ? AccessDenied : failure;
        }
        return;
    }
    if (mode_ == CallMode::Savepoint) {
        if (!ok) {
            Run(RollbackTo);
        }
        if (!Run(Release)) {
            throw StoreFailure{file_.Fail(sqlite3_errcode(file_.Db()), "write")};
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (held_ && now - heldSince_ >= BatchHoldLimit) {
        held_ = false;
        gaveWayUntil_ = now + GiveWayPause;
        try {
            CommitOrRollback();
        } catch (const StoreFailure& f) {
            if (batchFailure_ == Success) {
                batchFailure_ = f.code;
            }
            throw;
        }
    }
}

void CallTransactions::BeginBatch(BatchKind kind) {
    if (batchDepth_++ == 0) {
        batchKind_ = kind;
        batchFailure_ = Success;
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
    if (!held_) {
        return;
    }
    held_ = false;
    try {
        CommitOrRollback();
    } catch (const StoreFailure& f) {
        if (batchFailure_ == Success) {
            batchFailure_ = f.code;
        }
    }
}

} // namespace platform::reg
