// One connection to the store against a real server: values travel only as parameters, each
// failure comes out as its kind, and no call outlasts its bound, whatever the far end does
// (a listener that never answers, a backend stopped mid-statement).
#include "store/StoreConnection.h"
#include "store/StoreError.h"
#include "store/StoreSchema.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/PumpUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using store::StoreConnection;
using store::StoreError;
using Clock = std::chrono::steady_clock;

constexpr store::StoreBounds ShortBounds{1000ms, 1000ms};

// What a call that should end at its bound threw, and how long it took.
struct Ended {
    std::optional<StoreError> error;
    Clock::duration took{};
};

template <typename Call> Ended Time(Call call) {
    Ended ended;
    const Clock::time_point start = Clock::now();
    try {
        call();
    } catch (const StoreError& error) {
        ended.error = error;
    }
    ended.took = Clock::now() - start;
    return ended;
}

// The bound was kept: not given up early, and ended long before a hang would.
void ExpectEndedAtBound(const Ended& ended, std::chrono::milliseconds bound) {
    ASSERT_TRUE(ended.error.has_value()) << "the call succeeded";
    EXPECT_EQ(ended.error->kind(), StoreError::Kind::TimedOut) << ended.error->what();
    EXPECT_GE(ended.took, bound);
    EXPECT_LT(ended.took, bound + HangCeiling / 8);
    const std::string line = ended.error->what();
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_NE(line.find("did not answer"), std::string::npos) << line;
}

class StoreConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection_ = std::make_unique<StoreConnection>(cluster_.Conninfo(), ShortBounds);
        cluster_.Sql("CREATE TABLE t (id integer PRIMARY KEY, label text, n integer)");
    }

    PostgresCluster cluster_;
    std::unique_ptr<StoreConnection> connection_;
};

TEST_F(StoreConnectionTest, ValuesTravelAsParametersWhateverTheyHold) {
    const std::string hostile = "x'); DROP TABLE t; --";
    const auto inserted =
        connection_->Execute("INSERT INTO t (id, label, n) VALUES ($1::integer, $2, $3::integer)",
                             {"1", hostile, std::nullopt});
    EXPECT_EQ(inserted.affected, 1);
    const auto rows = connection_->Execute("SELECT label, n FROM t WHERE id = $1::integer", {"1"});
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.At(0, 0), hostile);
    EXPECT_EQ(rows.At(0, 1), std::nullopt);
    EXPECT_EQ(rows.columns, (std::vector<std::string>{"label", "n"}));
}

TEST_F(StoreConnectionTest, AUniqueViolationNamesItsConstraint) {
    connection_->Execute("INSERT INTO t (id) VALUES (1)");
    try {
        connection_->Execute("INSERT INTO t (id) VALUES (1)");
        FAIL() << "the second insert passed";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::Duplicate);
        EXPECT_EQ(error.sqlstate(), "23505");
        EXPECT_EQ(error.constraint(), "t_pkey");
    }
    // A statement's error leaves the connection usable.
    EXPECT_EQ(connection_->Execute("SELECT count(*) FROM t").At(0, 0), "1");
}

TEST_F(StoreConnectionTest, ARightNotGrantedIsRefused) {
    cluster_.Sql("CREATE ROLE nobody_much LOGIN");
    StoreConnection limited(cluster_.Conninfo("postgres", "nobody_much"), ShortBounds);
    try {
        limited.Execute("SELECT * FROM t");
        FAIL() << "the select passed";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::Refused) << error.what();
        EXPECT_FALSE(error.Transient());
    }
}

TEST_F(StoreConnectionTest, CopiesRowsAndAnAbortedCopyLeavesNone) {
    int sent = 0;
    const auto copied =
        connection_->CopyIn("COPY t (id, label) FROM STDIN", [&](QByteArray& chunk) {
            for (int i = 0; i < 500 && sent < 2000; ++i, ++sent) {
                chunk += QByteArray::number(sent) + "\tunit " + QByteArray::number(sent) + "\n";
            }
            return !chunk.isEmpty();
        });
    EXPECT_EQ(copied, 2000);
    EXPECT_THROW(connection_->CopyIn("COPY t (id) FROM STDIN",
                                     [&](QByteArray& chunk) -> bool {
                                         chunk = "5000\n";
                                         throw std::runtime_error("the records went away");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(connection_->Execute("SELECT count(*) FROM t").At(0, 0), "2000");
}

TEST_F(StoreConnectionTest, AConnectionTheServerEndsIsLost) {
    cluster_.Sql("SELECT pg_terminate_backend(" + std::to_string(connection_->BackendPid()) + ")");
    try {
        connection_->Execute("SELECT 1");
        FAIL() << "a terminated backend answered";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::Lost) << error.what();
        EXPECT_TRUE(error.Transient());
    }
    EXPECT_EQ(connection_->Socket(), -1);
    EXPECT_THROW(connection_->Execute("SELECT 1"), StoreError);
}

TEST_F(StoreConnectionTest, AStoppedServerIsUnreachable) {
    cluster_.Stop();
    try {
        StoreConnection again(cluster_.Conninfo(), ShortBounds);
        FAIL() << "connected to a stopped server";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::Unreachable) << error.what();
    }
}

// A backend stopped (SIGSTOP) in the middle of a transaction answers nothing and keeps its socket
// open: the statement sent to it ends at its bound, the connection is closed, and the statement
// is cancelled so the backend ends it when it runs again.
TEST_F(StoreConnectionTest, AStatementToAStoppedBackendEndsAtTheBound) {
    const pid_t backend = connection_->BackendPid();
    connection_->Execute("BEGIN");
    connection_->Execute("INSERT INTO t (id) VALUES (7)");
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);
    const Ended ended = Time([&] { connection_->Execute("INSERT INTO t (id) VALUES (8)"); });
    ::kill(backend, SIGCONT);
    ExpectEndedAtBound(ended, ShortBounds.statement);
    EXPECT_THROW(connection_->Execute("COMMIT"), StoreError);
    // Nothing of the broken transaction was kept.
    EXPECT_EQ(cluster_.Sql("SELECT count(*) FROM t"), "0");
}

struct SilentCase {
    const char* name;
    LoopbackListener::Mode mode;
};

std::ostream& operator<<(std::ostream& out, const SilentCase& c) {
    return out << c.name;
}

class SilentServerTest : public ::testing::TestWithParam<SilentCase> {};

// A port that accepts and never answers (the startup packet unanswered), and one whose queue
// is full so the SYN itself goes unanswered: the connect ends at its bound with one line.
TEST_P(SilentServerTest, TheConnectEndsAtItsBound) {
    LoopbackListener listener(GetParam().mode);
    const std::string conninfo =
        "host=127.0.0.1 port=" + std::to_string(listener.Port()) + " dbname=line user=st01";
    const Ended ended = Time([&] { StoreConnection connection(conninfo, ShortBounds); });
    ExpectEndedAtBound(ended, ShortBounds.connect);
    EXPECT_NE(std::string(ended.error->what()).find("port=" + std::to_string(listener.Port())),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Silent, SilentServerTest,
    ::testing::Values(SilentCase{"AcceptsAndSaysNothing", LoopbackListener::Mode::Listening},
                      SilentCase{"DropsTheConnect", LoopbackListener::Mode::Full}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
