// ulvo-line as a user runs it, against a real store of the test's own: init makes the schema
// once and says so, a newer one is refused, and a store that cannot be reached or never answers
// ends the program within its --timeout in one line, a password nowhere in what it says.
#include "tests/support/LoopbackListener.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/TempDataHome.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

Ran RunLine(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The user's own libpq settings stay out of the test.
    for (const QString& key : environment.keys()) {
        if (key.startsWith("PG")) {
            environment.remove(key);
        }
    }
    // Files that are not there: libpq reads none and says nothing of them.
    environment.insert("PGPASSFILE", "/nonexistent/ulvo-test/pgpass");
    environment.insert("PGSERVICEFILE", "/nonexistent/ulvo-test/pg_service.conf");
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationDirPath() + "/ulvo-line", arguments);
    Ran ran;
    if (!process.waitForFinished(HangCeilingMs)) {
        process.kill();
        process.waitForFinished();
        ran.err = "ulvo-line did not end";
        return ran;
    }
    ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = process.readAllStandardOutput().toStdString();
    ran.err = process.readAllStandardError().toStdString();
    return ran;
}

long Lines(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

class UlvoLineInitTest : public ::testing::Test {
protected:
    QString Database() const { return QString::fromStdString(cluster_.Conninfo()); }

    TempDataHome data_;
    TempConfigHome config_;
    PostgresCluster cluster_;
};

TEST_F(UlvoLineInitTest, MakesTheSchemaOnceAndSaysSo) {
    const Ran first = RunLine({"init", "--database", Database()});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("now holds the line's schema, version 1"), std::string::npos)
        << first.out;
    EXPECT_EQ(first.err, "");
    const Ran second = RunLine({"init", "--database", Database()});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("at schema version 1 already; nothing changed"), std::string::npos)
        << second.out;
    EXPECT_EQ(cluster_.Sql("SELECT version FROM ulvo.schema_version"), "1");
}

TEST_F(UlvoLineInitTest, RefusesANewerSchemaInOneLine) {
    ASSERT_EQ(RunLine({"init", "--database", Database()}).status, 0);
    cluster_.Sql("UPDATE ulvo.schema_version SET version = 2");
    const Ran ran = RunLine({"init", "--database", Database()});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(Lines(ran.err), 1) << ran.err;
    EXPECT_EQ(ran.err.rfind("ulvo-line: the store's schema is version 2, newer", 0), 0u) << ran.err;
    EXPECT_EQ(cluster_.Sql("SELECT version FROM ulvo.schema_version"), "2");
}

TEST_F(UlvoLineInitTest, GrantsAStationsRole) {
    cluster_.Sql("CREATE ROLE st01 LOGIN");
    const Ran ran = RunLine({"init", "--database", Database(), "--grant", "st01"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(cluster_.Sql("SELECT has_table_privilege('st01', 'ulvo.records', 'INSERT'), "
                           "has_table_privilege('st01', 'ulvo.records', 'DELETE')"),
              "t|f");
}

TEST_F(UlvoLineInitTest, TakesTheStoreFromStationConf) {
    if (const std::string file = TempConfigHome::MachineSystemFile(); !file.empty()) {
        GTEST_SKIP() << "ulvo-line would read the machine's own " << file;
    }
    ASSERT_TRUE(TempConfigHome::Write(config_.UserFile(),
                                      "[line]\nstation=ST-01\ndatabase=" +
                                          QByteArray::fromStdString(cluster_.Conninfo()) + "\n"));
    const Ran ran = RunLine({"init"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(cluster_.Sql("SELECT version FROM ulvo.schema_version"), "1");
}

// station.conf is readable by whoever uses the PC: a password there is refused, and the line
// that says so does not repeat it.
TEST_F(UlvoLineInitTest, RefusesAPasswordInStationConf) {
    if (const std::string file = TempConfigHome::MachineSystemFile(); !file.empty()) {
        GTEST_SKIP() << "ulvo-line would read the machine's own " << file;
    }
    ASSERT_TRUE(TempConfigHome::Write(
        config_.UserFile(), "[line]\ndatabase=" + QByteArray::fromStdString(cluster_.Conninfo()) +
                                " password=s3cr3t\n"));
    const Ran ran = RunLine({"init"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(Lines(ran.err), 1) << ran.err;
    EXPECT_NE(ran.err.find("~/.pgpass"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find("s3cr3t"), std::string::npos) << ran.err;
    EXPECT_EQ(cluster_.Sql("SELECT to_regclass('ulvo.records') IS NULL"), "t");
}

// Where the store cannot be had, each way: the status, and what the one line says.
struct UnreachedCase {
    const char* name;
    LoopbackListener::Mode mode;
    // %PORT% stands for the listener's port.
    std::string database;
    int status;
    std::string says;
};

std::ostream& operator<<(std::ostream& out, const UnreachedCase& c) {
    return out << c.name;
}

class UlvoLineUnreachedTest : public ::testing::TestWithParam<UnreachedCase> {
protected:
    TempDataHome data_;
    TempConfigHome config_;
};

TEST_P(UlvoLineUnreachedTest, EndsInOneLineWithoutThePassword) {
    const UnreachedCase& c = GetParam();
    LoopbackListener listener(c.mode);
    std::string database = c.database;
    const std::string port = std::to_string(listener.Port());
    for (std::size_t at; (at = database.find("%PORT%")) != std::string::npos;) {
        database.replace(at, 6, port);
    }
    QStringList arguments = {"init", "--timeout", "1"};
    if (!database.empty()) {
        arguments << "--database" << QString::fromStdString(database);
    }
    const Ran ran = RunLine(arguments);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(Lines(ran.err), 1) << ran.err;
    EXPECT_EQ(ran.err.rfind("ulvo-line: ", 0), 0u) << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find("s3cr3t"), std::string::npos) << ran.err;
}

INSTANTIATE_TEST_SUITE_P(
    Unreached, UlvoLineUnreachedTest,
    ::testing::Values(
        UnreachedCase{"NeverAnswers", LoopbackListener::Mode::Listening,
                      "host=127.0.0.1 port=%PORT% dbname=line user=st01", 1,
                      "did not answer the connect within 1 s"},
        UnreachedCase{"DropsTheConnect", LoopbackListener::Mode::Full,
                      "host=127.0.0.1 port=%PORT% dbname=line", 1,
                      "did not answer the connect within 1 s"},
        UnreachedCase{"Refused", LoopbackListener::Mode::Closed,
                      "host=127.0.0.1 port=%PORT% dbname=line", 1,
                      "cannot connect to the store at host=127.0.0.1 port="},
        UnreachedCase{"PasswordKeyword", LoopbackListener::Mode::Listening,
                      "host=127.0.0.1 port=%PORT% dbname=line user=st01 password=s3cr3t", 1,
                      "the store at host=127.0.0.1 port="},
        UnreachedCase{"PasswordInUri", LoopbackListener::Mode::Listening,
                      "postgresql://st01:s3cr3t@127.0.0.1:%PORT%/line", 1,
                      "the store at host=127.0.0.1 port="},
        UnreachedCase{"UnreadableWithPassword", LoopbackListener::Mode::Closed,
                      "host=127.0.0.1 password=s3cr3t port", 2, "does not read"},
        UnreachedCase{"NoStoreSet", LoopbackListener::Mode::Closed, "", 2, "no line store is set"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
