#include "tests/support/PostgresCluster.h"

#include "tests/support/LoopbackListener.h"
#include "tests/support/PumpUntil.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString ServerBin = "/usr/lib/postgresql/15/bin/";
// A loopback port that is free when asked may be taken before the server binds it: a start that
// fails is tried on another port this often.
constexpr int PortTries = 5;

// The server's programs read PGDATA, PGPORT and the like; the cluster's are its own.
QProcessEnvironment CleanEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : environment.keys()) {
        if (key.startsWith("PG")) {
            environment.remove(key);
        }
    }
    environment.insert("LC_ALL", "C");
    return environment;
}

std::uint16_t FreeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(0);
    socklen_t size = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (probe >= 0) {
            ::close(probe);
        }
        throw std::runtime_error("PostgresCluster: no free loopback port");
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

// Under root the server's programs run as nobody (PostgreSQL refuses root).
const passwd* ServerAccount() {
    if (::geteuid() != 0) {
        return nullptr;
    }
    const passwd* account = ::getpwnam("nobody");
    if (account == nullptr) {
        throw std::runtime_error("PostgresCluster: running as root, but there is no account "
                                 "nobody to run the server as");
    }
    return account;
}

} // namespace

PostgresCluster::PostgresCluster() : PostgresCluster(Options{}) {}

PostgresCluster::PostgresCluster(Options options) : options_(options) {
    if (!folder_.isValid()) {
        throw std::runtime_error("PostgresCluster: cannot make a temporary folder");
    }
    socketFolder_ = folder_.path();
    dataFolder_ = folder_.filePath("data");
    logPath_ = folder_.filePath("server.log");
    if (const passwd* account = ServerAccount()) {
        if (::chown(folder_.path().toLocal8Bit().constData(), account->pw_uid, account->pw_gid) !=
            0) {
            throw std::runtime_error("PostgresCluster: cannot give the folder to nobody");
        }
    }
    InitDb();
    Guard();
    Start();
}

void PostgresCluster::Guard() {
    // pg_ctl leaves the server as a child of init, so a test that dies without its destructors
    // (killed at ctest's limit, a crash, exit()) would leave it running. A guard apart from the
    // test (a session of its own, adopted by init, so neither a kill of the test's process group
    // nor of its descendants reaches it) waits on a pipe whose writing end only this process
    // holds; the kernel closes it however the process ends, and the guard then stops the server
    // at once and removes the folder.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("PostgresCluster: cannot make the guard's pipe");
    }
    QString stop = ServerBin + "pg_ctl -D '" + dataFolder_ + "' -m immediate -w -s stop";
    if (const passwd* account = ServerAccount()) {
        stop = QString("setpriv --reuid=%1 --regid=%2 --clear-groups -- ")
                   .arg(account->pw_uid)
                   .arg(account->pw_gid) +
               stop;
    }
    // The guard runs in the background so its shell ends at once and init adopts it; its pipe
    // is on descriptor 3, since a background command's standard input is /dev/null.
    const QByteArray script = ("(read _ <&3; " + stop + " >/dev/null 2>&1; rm -rf '" +
                               folder_.path() + "') </dev/null >/dev/null 2>&1 &")
                                  .toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char sh[] = "sh";
    char dashC[] = "-c";
    char* const arguments[] = {sh, dashC, const_cast<char*>(script.constData()), nullptr};
    pid_t shell = 0;
    const int failed = ::posix_spawnp(&shell, "sh", &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[0]);
    if (failed != 0) {
        ::close(ends[1]);
        throw std::runtime_error("PostgresCluster: cannot start the server's guard");
    }
    // The shell ends once it has put the guard in the background.
    ::waitpid(shell, nullptr, 0);
    guard_ = ends[1];
}

PostgresCluster::~PostgresCluster() {
    if (running_) {
        // A backend a test stopped (SIGSTOP) and did not continue would hold a fast shutdown up.
        if (!Ctl({"stop", "-m", "fast", "-t", "30"})) {
            Ctl({"stop", "-m", "immediate", "-t", "60"});
        }
    }
    if (guard_ >= 0) {
        ::close(guard_);
    }
}

int PostgresCluster::RunServerProgram(const QString& program, const QStringList& arguments,
                                      QByteArray* output) const {
    QProcess process;
    process.setProcessEnvironment(CleanEnvironment());
    process.setWorkingDirectory(folder_.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (const passwd* account = ServerAccount()) {
        QStringList prefixed = {"--reuid=" + QString::number(account->pw_uid),
                                "--regid=" + QString::number(account->pw_gid), "--clear-groups",
                                "--", ServerBin + program};
        process.start("setpriv", prefixed + arguments);
    } else {
        process.start(ServerBin + program, arguments);
    }
    // A ceiling that only catches a hang: pg_ctl's own waits are bounded below it.
    if (!process.waitForFinished(HangCeilingMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output != nullptr) {
        *output = process.readAll();
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void PostgresCluster::InitDb() {
    QByteArray output;
    const int status = RunServerProgram("initdb",
                                        {"-D", dataFolder_, "-U", Superuser, "-A", "trust", "-E",
                                         "UTF8", "--locale=C", "--no-sync"},
                                        &output);
    if (status != 0) {
        throw std::runtime_error("PostgresCluster: initdb failed: " + output.toStdString());
    }
}

void PostgresCluster::WriteConfig() const {
    QFile config(dataFolder_ + "/postgresql.auto.conf");
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Fail("cannot write the server's configuration");
    }
    QByteArray text;
    text += "listen_addresses = '" + QByteArray(options_.tcp ? "127.0.0.1" : "") + "'\n";
    text += "port = " + QByteArray::number(port_) + "\n";
    text += "unix_socket_directories = '" + socketFolder_.toLocal8Bit() + "'\n";
    text += "max_connections = 60\n";
    text += "shared_buffers = '64MB'\n";
    text += "max_wal_size = '1GB'\n";
    // The server's log in the folder only: no syslog, no collector process.
    text += "logging_collector = off\n";
    if (!options_.durable) {
        text += "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
    }
    config.write(text);
}

bool PostgresCluster::Ctl(const QStringList& arguments) const {
    return RunServerProgram("pg_ctl", QStringList{"-D", dataFolder_, "-l", logPath_, "-w", "-s"} +
                                          arguments) == 0;
}

void PostgresCluster::Start() {
    if (running_) {
        return;
    }
    for (int tried = 0; tried < (options_.tcp ? PortTries : 1); ++tried) {
        // Started again, the server keeps its port, so a client's address still holds; a new
        // one only when that port was taken meanwhile.
        if (options_.tcp && (tried > 0 || !startedOnce_)) {
            port_ = FreeLoopbackPort();
        }
        WriteConfig();
        // pg_ctl -w returns once the server accepts connections, or fails after -t seconds.
        if (Ctl({"start", "-t", "180"})) {
            running_ = true;
            startedOnce_ = true;
            return;
        }
    }
    Fail("the server did not start");
}

void PostgresCluster::Stop() {
    if (!running_) {
        return;
    }
    if (!Ctl({"stop", "-m", "fast", "-t", "120"})) {
        Fail("the server did not stop");
    }
    running_ = false;
}

std::string PostgresCluster::Conninfo(const std::string& database, const std::string& user) const {
    return "host=" + socketFolder_.toStdString() + " port=" + std::to_string(port_) +
           " dbname=" + database + " user=" + user;
}

std::string PostgresCluster::TcpConninfo(const std::string& database,
                                         const std::string& user) const {
    if (!options_.tcp) {
        throw std::logic_error("PostgresCluster: TcpConninfo() of a cluster without tcp");
    }
    return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database + " user=" + user;
}

std::string PostgresCluster::Sql(const std::string& sql, const std::string& database,
                                 const std::string& user) const {
    QProcess psql;
    QProcessEnvironment environment = CleanEnvironment();
    // psql's own start-up file and history stay out of the test.
    environment.insert("PSQLRC", "/dev/null");
    psql.setProcessEnvironment(environment);
    psql.start("psql", {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d",
                        QString::fromStdString(Conninfo(database, user)), "-c",
                        QString::fromStdString(sql)});
    if (!psql.waitForFinished(HangCeilingMs)) {
        psql.kill();
        psql.waitForFinished();
        Fail("psql did not end: " + sql);
    }
    const QByteArray errors = psql.readAllStandardError();
    if (psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0) {
        throw std::runtime_error("PostgresCluster: psql failed on \"" + sql +
                                 "\": " + errors.toStdString());
    }
    std::string out = psql.readAllStandardOutput().toStdString();
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

std::string PostgresCluster::ServerLog() const {
    QFile log(logPath_);
    return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
}

void PostgresCluster::Fail(const std::string& what) const {
    throw std::runtime_error("PostgresCluster: " + what + "; the server's log:\n" + ServerLog());
}
