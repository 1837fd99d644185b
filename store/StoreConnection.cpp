/*
 * Runs statements over one libpq connection, polling the socket against a deadline instead of
 * letting libpq wait. Execute passes through Send, Flush and Collect; CopyIn starts the same way,
 * then feeds the caller's chunks to PutCopy, finishes with EndCopy and collects the row count.
 * Lost and TimedOut close the connection before they throw, so a later statement stops at
 * EnsureOpen, whereas an ordinary SQL error leaves it open for the next one. Nothing here locks,
 * so calls on one object must not overlap.
 */
#include "store/StoreConnection.h"

#include "store/StoreAddressShown.h"
#include "store/StoreError.h"

#include <libpq-fe.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>

namespace store {

namespace {

// libpq's messages end in a newline and may run over several lines ("Is the server running
// ..."): a line shows them as one.
std::string OneLine(const char* message) {
    // A break is only remembered, and written once another character follows, so trailing newlines
    // vanish: "a\n\tb\n" becomes "a; b". A null message gives an empty line.
    std::string line;
    bool space = false;
    for (const char* c = message; c != nullptr && *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\t' || *c == '\r') {
            space = !line.empty();
            continue;
        }
        if (space) {
            line += "; ";
            space = false;
        }
        line += *c;
    }
    return line;
}

// libpq returns null for a field the error does not have; Fail tests for the empty string instead.
std::string Field(const PGresult* result, int code) {
    const char* value = PQresultErrorField(result, code);
    return value != nullptr ? value : "";
}

// The server's notices (an IF NOT EXISTS that found its object) would go to standard error.
void IgnoreNotice(void*, const char*) {}

// %g drops trailing zeros: 30000 ms reads "30 s" and 1500 ms reads "1.5 s".
std::string Seconds(std::chrono::milliseconds bound) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", bound.count() / 1000.0);
    return text;
}

struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

} // namespace

StoreConnection::StoreConnection(const std::string& conninfo, StoreBounds bounds)
    : bounds_(bounds), shown_(StoreAddressShown(conninfo)) {
    Connect(conninfo);
}

StoreConnection::~StoreConnection() {
    Close();
}

// Runs inside the constructor, and a constructor that throws gets no destructor call. So once
// conn_ is set, the connection is closed before a StoreError leaves.
void StoreConnection::Connect(const std::string& conninfo) {
    char* parseError = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &parseError);
    if (parsed == nullptr) {
        // libpq's message quotes the text it stopped at, which may be part of a password.
        std::string why = ConninfoHasPassword(conninfo) ? "" : ": " + OneLine(parseError);
        PQfreemem(parseError);
        throw StoreError(StoreError::Kind::Other,
                         "the store's connection string does not read as a libpq connection "
                         "string or postgresql:// URI" +
                             why);
    }
    // Parsed only as a check; the string itself goes to libpq below.
    PQconninfoFree(parsed);
    const char* application = program_invocation_short_name;
    // With the last argument of PQconnectStartParams at 1, a dbname holding a whole connection
    // string or URI is expanded into its settings. The fallback name counts only when no
    // application_name is set elsewhere.
    const char* const keys[] = {"dbname", "fallback_application_name", nullptr};
    const char* const values[] = {conninfo.c_str(), application, nullptr};
    const Clock::time_point deadline = Clock::now() + bounds_.connect;
    conn_ = PQconnectStartParams(keys, values, 1);
    if (conn_ == nullptr) {
        throw std::bad_alloc();
    }
    // libpq asks the caller to begin as if PQconnectPoll had just returned WRITING, so the first
    // wait is for a writable socket.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (PQstatus(conn_) == CONNECTION_BAD || state == PGRES_POLLING_FAILED) {
            // The password flag and the message both belong to conn_, so they are read before
            // Close frees it.
            const StoreError::Kind kind = PQconnectionNeedsPassword(conn_)
                                              ? StoreError::Kind::Refused
                                              : StoreError::Kind::Unreachable;
            const std::string why = OneLine(PQerrorMessage(conn_));
            Close();
            throw StoreError(kind, "cannot connect to the store at " + shown_ + ": " + why);
        }
        try {
            Await(state == PGRES_POLLING_WRITING, deadline);
        } catch (const StoreError& error) {
            // Await throws a bare "deadline"; here it becomes a message with the connect bound.
            // TimedOut() does not fit, as it names the statement bound and there is no statement
            // to cancel yet.
            if (error.kind() != StoreError::Kind::TimedOut) {
                throw;
            }
            Close();
            throw StoreError(StoreError::Kind::TimedOut, "the store at " + shown_ +
                                                             " did not answer the connect within " +
                                                             Seconds(bounds_.connect));
        }
        state = PQconnectPoll(conn_);
    }
    PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
    // From here on libpq queues what it cannot send at once instead of blocking, which is why
    // sends are followed by Flush.
    if (PQsetnonblocking(conn_, 1) != 0) {
        Lost();
    }
    // Kept in a member, so BackendPid() still answers after the connection is closed.
    backendPid_ = PQbackendPID(conn_);
}

// Returns as soon as poll reports anything, a socket error included; the libpq call that follows
// finds out what happened. The deadline is a fixed point in time, so a retry after EINTR does not
// lengthen the wait.
void StoreConnection::Await(bool write, Clock::time_point deadline) {
    for (;;) {
        const int socket = PQsocket(conn_);
        if (socket < 0) {
            Lost();
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            throw StoreError(StoreError::Kind::TimedOut, "deadline");
        }
        pollfd watched{socket, static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
        // The cast above rounds down, so the 1 added keeps poll from waking early: with 9.6 ms
        // left it waits 10, not 9.
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()) + 1);
        if (ready > 0) {
            return;
        }
        if (ready < 0 && errno != EINTR) {
            Lost();
        }
    }
}

void StoreConnection::EnsureOpen() const {
    if (conn_ == nullptr) {
        throw StoreError(StoreError::Kind::Lost,
                         "the connection to the store at " + shown_ + " was lost");
    }
}

void StoreConnection::Send(std::string_view sql, const Params& params) {
    EnsureOpen();
    std::vector<const char*> values;
    values.reserve(params.size());
    // The pointers borrow from `params`, which outlives the call; a missing value becomes a null
    // pointer, which libpq sends as SQL NULL.
    for (const auto& value : params) {
        values.push_back(value ? value->c_str() : nullptr);
    }
    // libpq needs a terminated string, which a string_view does not promise.
    const std::string text(sql);
    if (PQsendQueryParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr,
                          values.data(), nullptr, nullptr, 0) == 0) {
        Lost();
    }
}

void StoreConnection::Flush(Clock::time_point deadline) {
    for (;;) {
        // PQflush gives 0 when all is sent, 1 when some is still queued and -1 on failure.
        const int left = PQflush(conn_);
        if (left == 0) {
            return;
        }
        if (left < 0) {
            Lost();
        }
        try {
            Await(true, deadline);
        } catch (const StoreError& error) {
            if (error.kind() == StoreError::Kind::TimedOut) {
                TimedOut();
            }
            throw;
        }
        // The server may be sending while it reads; what it sent must be taken in, or both
        // sides wait on full buffers.
        if (PQconsumeInput(conn_) == 0) {
            Lost();
        }
    }
}

// PQgetResult would block while a result is incomplete, so it is called only once PQisBusy says
// no. Null means the statement has no more results; otherwise the caller must clear what it gets.
PGresult* StoreConnection::NextResult(Clock::time_point deadline) {
    while (PQisBusy(conn_) != 0) {
        try {
            Await(false, deadline);
        } catch (const StoreError& error) {
            if (error.kind() == StoreError::Kind::TimedOut) {
                TimedOut();
            }
            throw;
        }
        if (PQconsumeInput(conn_) == 0) {
            Lost();
        }
    }
    return PQgetResult(conn_);
}

// Reads up to libpq's closing null even after an error, because no new statement can be sent
// before that. The first error is kept and thrown at the end; with several good results, the last
// one is returned.
StoreRows StoreConnection::Collect(Clock::time_point deadline) {
    StoreRows rows;
    Result failed;
    while (PGresult* next = NextResult(deadline)) {
        Result result(next);
        const ExecStatusType status = PQresultStatus(next);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            // Only CopyIn starts a COPY; here the server is waiting for data nobody sends.
            PQputCopyEnd(conn_, "not a COPY call");
            continue;
        }
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            if (!failed) {
                failed = std::move(result);
            }
            continue;
        }
        rows = StoreRows{};
        const char* tuples = PQcmdTuples(next);
        // The count comes as text and is empty for commands without one, such as CREATE TABLE,
        // which then count as 0.
        rows.affected = (tuples != nullptr && *tuples != '\0') ? std::atoll(tuples) : 0;
        const int columns = PQnfields(next);
        for (int c = 0; c < columns; ++c) {
            rows.columns.emplace_back(PQfname(next, c));
        }
        const int count = PQntuples(next);
        rows.rows.reserve(count);
        for (int r = 0; r < count; ++r) {
            StoreRows::Row row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                // PQgetvalue gives an empty string for NULL, so only this test tells the two
                // apart.
                if (PQgetisnull(next, r, c)) {
                    row.emplace_back(std::nullopt);
                } else {
                    row.emplace_back(std::string(PQgetvalue(next, r, c), PQgetlength(next, r, c)));
                }
            }
            rows.rows.push_back(std::move(row));
        }
    }
    if (failed) {
        Fail(failed.release());
    }
    if (PQstatus(conn_) == CONNECTION_BAD) {
        Lost();
    }
    return rows;
}

StoreRows StoreConnection::Execute(std::string_view sql, const Params& params) {
    // One deadline covers sending, flushing and reading every row.
    const Clock::time_point deadline = Clock::now() + bounds_.statement;
    Send(sql, params);
    Flush(deadline);
    return Collect(deadline);
}

void StoreConnection::PutCopy(const char* data, int size) {
    const Clock::time_point deadline = Clock::now() + bounds_.statement;
    for (;;) {
        // 0 means the chunk was not taken because the buffers are full, so the same chunk is
        // offered again after a Flush.
        const int put = PQputCopyData(conn_, data, size);
        if (put < 0) {
            Lost();
        }
        if (put > 0) {
            break;
        }
        Flush(deadline);
    }
    // libpq sends a chunk once its buffer fills; this keeps the buffer from growing past it
    // without waiting for the server on every chunk.
    if (PQflush(conn_) < 0) {
        Lost();
    }
}

// A null `failure` completes the COPY; a text makes the server fail it with that text. The
// server's answer is still to be collected afterwards.
void StoreConnection::EndCopy(const char* failure) {
    const Clock::time_point deadline = Clock::now() + bounds_.statement;
    for (;;) {
        const int put = PQputCopyEnd(conn_, failure);
        if (put < 0) {
            Lost();
        }
        if (put > 0) {
            break;
        }
        Flush(deadline);
    }
    Flush(deadline);
}

std::int64_t StoreConnection::CopyIn(std::string_view copySql,
                                     const std::function<bool(QByteArray& chunk)>& next) {
    const Clock::time_point deadline = Clock::now() + bounds_.statement;
    Send(copySql, {});
    Flush(deadline);
    Result started(NextResult(deadline));
    if (!started || PQresultStatus(started.get()) != PGRES_COPY_IN) {
        if (started && PQresultStatus(started.get()) == PGRES_FATAL_ERROR) {
            // Drained before Fail throws, so the connection can take another statement.
            Collect(deadline);
            Fail(started.release());
        }
        Collect(deadline);
        throw StoreError(StoreError::Kind::Other, "the store did not start the COPY");
    }
    started.reset();
    QByteArray chunk;
    try {
        // `next` must return true together with its data: what it leaves in `chunk` when returning
        // false is not sent. An empty chunk with true is skipped and the loop goes on.
        while (next(chunk)) {
            if (!chunk.isEmpty()) {
                PutCopy(chunk.constData(), static_cast<int>(chunk.size()));
            }
            chunk.clear();
        }
    } catch (...) {
        // A failed send has closed the connection already; else the server is told to drop
        // what it took of this COPY, and the connection stays usable.
        if (conn_ != nullptr) {
            EndCopy("the sender gave up");
            try {
                // The server answers an abandoned COPY with an error, which is expected and
                // swallowed here so that the sender's own exception goes on.
                Collect(Clock::now() + bounds_.statement);
            } catch (const StoreError&) {
            }
        }
        throw;
    }
    EndCopy(nullptr);
    // The wait for the server's answer gets a fresh bound, however long the load took.
    return Collect(Clock::now() + bounds_.statement).affected;
}

// Takes ownership of `raw` and copies the fields out before it is cleared.
void StoreConnection::Fail(PGresult* raw) {
    Result result(raw);
    const std::string sqlstate = Field(raw, PG_DIAG_SQLSTATE);
    const std::string constraint = Field(raw, PG_DIAG_CONSTRAINT_NAME);
    std::string message = Field(raw, PG_DIAG_MESSAGE_PRIMARY);
    if (message.empty()) {
        message = OneLine(PQresultErrorMessage(raw));
    }
    // Errors raised by libpq itself carry no SQLSTATE, so an empty one is treated as a lost
    // connection.
    if (PQstatus(conn_) == CONNECTION_BAD || sqlstate.empty()) {
        const std::string why = message.empty() ? OneLine(PQerrorMessage(conn_)) : message;
        Close();
        throw StoreError(StoreError::Kind::Lost,
                         "the connection to the store at " + shown_ + " was lost: " + why);
    }
    throw StoreError(KindOfSqlstate(sqlstate), "the store refused: " + message, sqlstate,
                     constraint);
}

void StoreConnection::TimedOut() {
    // The server is not answering: ask it to cancel the statement (its backend sees the request
    // once it runs again) and close this connection. PQcancel opens a connection of its own and
    // waits for it without a bound, so it runs apart and this call returns at its deadline.
    if (PGcancel* cancel = PQgetCancel(conn_)) {
        // The thread holds only `cancel`, which carries its own copy of the connection details, so
        // it can outlive both conn_ and this object.
        std::thread([cancel] {
            char error[256];
            PQcancel(cancel, error, sizeof error);
            PQfreeCancel(cancel);
        }).detach();
    }
    Close();
    throw StoreError(StoreError::Kind::TimedOut, "the store at " + shown_ +
                                                     " did not answer within " +
                                                     Seconds(bounds_.statement));
}

void StoreConnection::Lost() {
    // Read before Close, as PQfinish frees the message.
    const std::string why = conn_ != nullptr ? OneLine(PQerrorMessage(conn_)) : "";
    Close();
    throw StoreError(StoreError::Kind::Lost, "the connection to the store at " + shown_ +
                                                 " was lost" + (why.empty() ? "" : ": " + why));
}

void StoreConnection::Close() {
    if (conn_ != nullptr) {
        PQfinish(conn_);
        // Cleared so that a second Close, such as the destructor's after Lost, does nothing.
        conn_ = nullptr;
    }
}

int StoreConnection::Socket() const {
    return conn_ != nullptr ? PQsocket(conn_) : -1;
}

int StoreConnection::BackendPid() const {
    return backendPid_;
}

std::string StoreConnection::QuoteIdentifier(std::string_view name) const {
    EnsureOpen();
    // Needs an open connection because escaping follows its encoding. The result includes the
    // surrounding double quotes: my"col becomes "my""col".
    char* quoted = PQescapeIdentifier(conn_, name.data(), name.size());
    if (quoted == nullptr) {
        throw StoreError(StoreError::Kind::Other,
                         "not a name the store can take: " + OneLine(PQerrorMessage(conn_)));
    }
    std::string text(quoted);
    PQfreemem(quoted);
    return text;
}

} // namespace store
