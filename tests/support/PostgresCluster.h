#pragma once

#include "tests/support/NoCopy.h"

#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <string>

// A PostgreSQL 15 server of the test's own (initdb and pg_ctl of Debian's postgresql-15), its
// data and its Unix socket in a private temporary folder, so several run at once. The server
// refuses to run as root, so under root it runs as the unprivileged account nobody, the folder
// given to it. Trust authentication: any role connects without a password through the socket
// (and through loopback when asked for). The constructor returns once the server accepts
// connections (pg_ctl waits for it); it throws std::runtime_error with the server's own log
// when it cannot set up or start. The destructor stops it, and a guard process stops it and
// removes its folder when the test ends without it: no server outlives its test.
class PostgresCluster : NoCopy {
public:
    struct Options {
        // Also listen on a free loopback TCP port, for a test of the network path.
        bool tcp = false;
        // Each commit flushed to disk as a real store does; off, the server skips fsync, which
        // tests do not need (a benchmark of insert rates wants it on).
        bool durable = false;
    };

    // The superuser initdb creates, owner of the database "postgres".
    static constexpr const char* Superuser = "ulvo_test";

    PostgresCluster();
    explicit PostgresCluster(Options options);
    ~PostgresCluster();

    // Starts the server again on the same data after Stop() (the store back after a shift).
    void Start();
    // A fast shutdown: open connections are ended, the data kept.
    void Stop();
    bool Running() const { return running_; }

    // A libpq connection string for the socket (or, with `tcp`, the loopback port).
    std::string Conninfo(const std::string& database = "postgres",
                         const std::string& user = Superuser) const;
    std::string TcpConninfo(const std::string& database = "postgres",
                            const std::string& user = Superuser) const;
    const QString& SocketFolder() const { return socketFolder_; }
    std::uint16_t Port() const { return port_; }

    // Runs SQL through psql as `user`, the test's own way to look at or prepare the store beside
    // the code under test: each row on a line, its columns separated by '|', no header. Throws
    // std::runtime_error with psql's error output when a statement fails.
    std::string Sql(const std::string& sql, const std::string& database = "postgres",
                    const std::string& user = Superuser) const;
    // The server's log so far, for a failure's message.
    std::string ServerLog() const;

private:
    void InitDb();
    void Guard();
    void WriteConfig() const;
    // Runs a server program (initdb, pg_ctl), as nobody under root; its exit status, output in
    // `output`.
    int RunServerProgram(const QString& program, const QStringList& arguments,
                         QByteArray* output = nullptr) const;
    bool Ctl(const QStringList& arguments) const;
    [[noreturn]] void Fail(const std::string& what) const;

    const Options options_;
    QTemporaryDir folder_;
    QString socketFolder_;
    QString dataFolder_;
    QString logPath_;
    std::uint16_t port_ = 5432;
    bool running_ = false;
    bool startedOnce_ = false;
    // The writing end of the guard's pipe.
    int guard_ = -1;
};
