#pragma once

#include "store/StoreBounds.h"
#include "store/StoreRows.h"

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace store {

// One connection to the line's store, through libpq's nonblocking calls: the connect and every
// statement wait on the connection's socket with a deadline of their own, so no call blocks past
// its bound, whatever the server or the network does (a server that accepts and never answers, a
// backend stopped mid-statement, packets dropped). A statement past its bound is cancelled and
// the connection closed: the next call says it is lost. Every failure is a StoreError.
//
// Values only ever travel as parameters ($1, $2, ... in text format, NULL as no value); SQL text
// is the caller's own constant.
class StoreConnection {
public:
    using Params = std::vector<std::optional<std::string>>;

    // `conninfo`: a libpq connection string or a postgresql:// URI. A host name in it is looked
    // up before the connect's deadline runs (libpq resolves it synchronously).
    StoreConnection(const std::string& conninfo, StoreBounds bounds);
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    StoreRows Execute(std::string_view sql, const Params& params = {});
    // Runs `copySql` (COPY ... FROM STDIN) and sends what `next` puts into its chunk until it
    // returns false; gives the rows copied. An exception from `next` aborts the COPY (the
    // server discards it) and travels on.
    std::int64_t CopyIn(std::string_view copySql,
                        const std::function<bool(QByteArray& chunk)>& next);

    // The connection's socket, for a QSocketNotifier (LISTEN/NOTIFY); -1 once lost.
    int Socket() const;
    // The server process serving this connection.
    int BackendPid() const;
    // `name` quoted as an SQL identifier (a role's name in a GRANT, where no parameter can go).
    std::string QuoteIdentifier(std::string_view name) const;
    // The server's address for lines, without a password (StoreAddressShown).
    const std::string& Shown() const { return shown_; }
    const StoreBounds& Bounds() const { return bounds_; }

private:
    using Clock = std::chrono::steady_clock;

    void Connect(const std::string& conninfo);
    void Send(std::string_view sql, const Params& params);
    void Flush(Clock::time_point deadline);
    // Waits until the socket is readable (or writable too, when `write`), or throws TimedOut.
    void Await(bool write, Clock::time_point deadline);
    // The next result, or null when the statement's results are done.
    pg_result* NextResult(Clock::time_point deadline);
    void PutCopy(const char* data, int size);
    void EndCopy(const char* failure);
    StoreRows Collect(Clock::time_point deadline);
    [[noreturn]] void Fail(pg_result* result);
    [[noreturn]] void TimedOut();
    [[noreturn]] void Lost();
    void Close();
    void EnsureOpen() const;

    pg_conn* conn_ = nullptr;
    StoreBounds bounds_;
    std::string shown_;
    int backendPid_ = 0;
};

} // namespace store
