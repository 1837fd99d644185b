#pragma once

#include "tests/support/NoCopy.h"
#include "tests/support/PostgresCluster.h"

#include <cstdint>
#include <string>

// A line store for a test: a PostgreSQL server of the test's own (PostgresCluster) holding the
// line's schema, and the few looks at ulvo.records the forwarder's tests take.
class LineStore : NoCopy {
public:
    LineStore();
    explicit LineStore(PostgresCluster::Options options);

    PostgresCluster& Cluster() { return cluster_; }
    std::string Conninfo() const { return cluster_.Conninfo(); }
    // Through loopback TCP, for a program run as an ordinary user (the socket's folder is the
    // server account's own); only with Options::tcp.
    std::string TcpConninfo() const { return cluster_.TcpConninfo(); }
    // Runs SQL as the superuser (PostgresCluster::Sql): rows on lines, columns split by '|'.
    std::string Sql(const std::string& sql) const { return cluster_.Sql(sql); }
    // The rows of ulvo.records, and those of one station.
    std::int64_t Rows() const;
    std::int64_t Rows(const std::string& station) const;
    // Rows whose record_id is there more than once, or whose (station, seq) is: always 0 in a
    // store the schema keeps, so a test that finds another saw the constraints gone.
    std::int64_t Doubled() const;
    // Until `sql` gives `expected`, asking again as soon as each answer is in; false at the hang
    // ceiling. For what the store holds after another process's commit, which tells nobody.
    bool WaitFor(const std::string& sql, const std::string& expected) const;
    // The station's seq from 1 up, as one line of comma-separated numbers.
    std::string Seqs(const std::string& station) const;

private:
    PostgresCluster cluster_;
};

// One record's JSON line as the programs write it (without its line feed), of a station with
// its seq; no station or seq when `station` is empty or `seq` is 0 (a record from before they
// were numbered), and no record_id when `recordId` is empty.
std::string RecordLine(const std::string& station, std::int64_t seq, const std::string& unit,
                       const std::string& recordId);
// A fresh random record_id.
std::string FreshRecordId();
