// The test's own PostgreSQL server, which every store test stands on: it starts (as nobody
// under root), takes SQL, keeps its data across a stop and a start, serves loopback TCP when
// asked, and leaves no server behind.
#include "tests/support/PostgresCluster.h"
#include "store/StoreConnection.h"

#include "tests/support/PumpUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

// The postmaster's pid, the first line of postmaster.pid in the data folder.
pid_t PostmasterPid(const PostgresCluster& cluster) {
    QFile file(cluster.SocketFolder() + "/data/postmaster.pid");
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return static_cast<pid_t>(file.readLine().trimmed().toLongLong());
}

// Whether the process runs: a server that ended may wait a moment as a zombie for the init
// process that adopted it to reap it.
bool Runs(pid_t pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end >= 0 && text.mid(end + 2, 1) != "Z";
}

TEST(PostgresClusterTest, KeepsItsDataAcrossAStopAndAStart) {
    PostgresCluster cluster;
    cluster.Sql("CREATE TABLE kept (n integer); INSERT INTO kept VALUES (42)");
    ASSERT_EQ(cluster.Sql("SELECT n FROM kept"), "42");
    cluster.Stop();
    EXPECT_FALSE(cluster.Running());
    EXPECT_THROW(cluster.Sql("SELECT 1"), std::runtime_error);
    cluster.Start();
    EXPECT_EQ(cluster.Sql("SELECT n FROM kept"), "42") << cluster.ServerLog();
}

TEST(PostgresClusterTest, RunsTheServerAsAnOrdinaryAccount) {
    PostgresCluster cluster;
    const std::string backend = cluster.Sql("SELECT pg_backend_pid()");
    QFile status(QString("/proc/%1/status").arg(QString::fromStdString(backend)));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QByteArray text = status.readAll();
    const qsizetype at = text.indexOf("Uid:");
    ASSERT_GE(at, 0);
    const QByteArray real = text.mid(at + 4).trimmed().split('\t').value(0);
    EXPECT_NE(real.toInt(), 0) << "the server runs as root";
}

TEST(PostgresClusterTest, ServesLoopbackWhenAsked) {
    PostgresCluster cluster(PostgresCluster::Options{.tcp = true});
    EXPECT_NE(cluster.Port(), 0);
    store::StoreConnection overTcp(cluster.TcpConninfo(), store::StoreBounds{});
    EXPECT_EQ(overTcp.Execute("SELECT inet_server_port()").At(0, 0),
              std::to_string(cluster.Port()));
}

TEST(PostgresClusterTest, TwoClustersAtOnceAndNoServerOutlivesOne) {
    pid_t first = 0;
    {
        PostgresCluster a;
        PostgresCluster b;
        a.Sql("CREATE TABLE only_in_a (n integer)");
        EXPECT_THROW(b.Sql("SELECT * FROM only_in_a"), std::runtime_error);
        first = PostmasterPid(a);
        ASSERT_GT(first, 0);
        ASSERT_TRUE(Runs(first));
    }
    // Its pid is not reused this soon.
    EXPECT_FALSE(Runs(first)) << "the server of a cluster gone outlived it";
}

// Run only as the child of the next test: a test process that dies (SIGKILL) holding a cluster.
TEST(PostgresClusterTest, DISABLED_DiesHoldingACluster) {
    PostgresCluster cluster;
    std::printf("postmaster %d\n", static_cast<int>(PostmasterPid(cluster)));
    std::fflush(stdout);
    ::raise(SIGKILL);
}

TEST(PostgresClusterTest, ATestThatDiesLeavesNoServer) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=PostgresClusterTest.DISABLED_DiesHoldingACluster",
                 "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(HangCeilingMs));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("postmaster ");
    ASSERT_GE(at, 0) << out.toStdString();
    const pid_t server = out.mid(at + 11).trimmed().split('\n').value(0).toInt();
    ASSERT_GT(server, 0) << out.toStdString();
    // The server is no child of this process: its end is seen through a pidfd.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, server, 0));
    if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        const int ready = ::poll(&ended, 1, HangCeilingMs);
        ::close(pidfd);
        EXPECT_EQ(ready, 1) << "the server of a test that died is still running";
    }
    EXPECT_FALSE(Runs(server));
}

} // namespace
