// The line's schema in a real store: made once, left as it is when it is there (also when two
// stations set it up at once), never touched when a newer program made it, and a station's role
// that may insert and read records and nothing else.
#include "store/StoreSchema.h"
#include "store/StoreConnection.h"
#include "store/StoreError.h"
#include "tests/support/PostgresCluster.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

using store::StoreConnection;
using store::StoreSchema;

// Everything of the schema a change could touch: its relations, columns, constraints, indexes,
// grants and the version row, with the objects' own ids, so a table made again differs.
std::string Fingerprint(const PostgresCluster& cluster) {
    return cluster.Sql(
        "SELECT c.oid, c.relname, c.relkind, c.relacl FROM pg_class c JOIN pg_namespace n "
        "ON n.oid = c.relnamespace WHERE n.nspname = 'ulvo' ORDER BY c.relname; "
        "SELECT table_name, column_name, data_type, column_default, is_nullable FROM "
        "information_schema.columns WHERE table_schema = 'ulvo' ORDER BY 1, 2; "
        "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE connamespace = "
        "'ulvo'::regnamespace ORDER BY 1; "
        "SELECT xmin, version FROM ulvo.schema_version");
}

class StoreSchemaTest : public ::testing::Test {
protected:
    StoreConnection Connect(const std::string& user = PostgresCluster::Superuser) {
        return StoreConnection(cluster_.Conninfo("postgres", user), store::StoreBounds{});
    }

    PostgresCluster cluster_;
};

TEST_F(StoreSchemaTest, BringingItTwiceChangesNothing) {
    StoreConnection connection = Connect();
    EXPECT_EQ(StoreSchema::Found(connection), 0);
    const StoreSchema::Change first = StoreSchema::Bring(connection);
    EXPECT_EQ(first.from, 0);
    EXPECT_EQ(first.to, StoreSchema::Version);
    const std::string made = Fingerprint(cluster_);
    const StoreSchema::Change second = StoreSchema::Bring(connection);
    EXPECT_FALSE(second.Changed());
    EXPECT_EQ(second.to, StoreSchema::Version);
    EXPECT_EQ(Fingerprint(cluster_), made);
    EXPECT_EQ(cluster_.Sql("SELECT count(*) FROM ulvo.schema_version"), "1");
}

TEST_F(StoreSchemaTest, TwoAtOnceTakeTurns) {
    std::string failures[2];
    int changed = 0;
    {
        auto bring = [&](int n) {
            try {
                StoreConnection connection = Connect();
                changed += StoreSchema::Bring(connection).Changed() ? 1 : 0;
            } catch (const std::exception& error) {
                failures[n] = error.what();
            }
        };
        std::jthread a(bring, 0);
        std::jthread b(bring, 1);
    }
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(cluster_.Sql("SELECT version FROM ulvo.schema_version"),
              std::to_string(StoreSchema::Version));
}

TEST_F(StoreSchemaTest, ANewerSchemaIsRefusedAndLeftAsItIs) {
    StoreConnection connection = Connect();
    StoreSchema::Bring(connection);
    cluster_.Sql("UPDATE ulvo.schema_version SET version = version + 1");
    const std::string newer = Fingerprint(cluster_);
    try {
        StoreSchema::Bring(connection);
        FAIL() << "a newer schema was taken";
    } catch (const StoreSchema::TooNew& error) {
        const std::string line = error.what();
        EXPECT_NE(line.find("version " + std::to_string(StoreSchema::Version + 1)),
                  std::string::npos)
            << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
    EXPECT_EQ(Fingerprint(cluster_), newer);
    // The refusal left no transaction open.
    EXPECT_EQ(connection.Execute("SELECT 1").At(0, 0), "1");
}

struct RightCase {
    const char* name;
    const char* sql;
    bool allowed;
};

std::ostream& operator<<(std::ostream& out, const RightCase& c) {
    return out << c.name;
}

// A station's role, as the guide sets it up: a login, and the rights init --grant gives it. The
// rows share one store: none that is allowed changes what another row may do.
class StationRoleTest : public ::testing::TestWithParam<RightCase> {
protected:
    static void SetUpTestSuite() {
        cluster_ = std::make_unique<PostgresCluster>();
        StoreConnection owner(cluster_->Conninfo(), store::StoreBounds{});
        StoreSchema::Bring(owner);
        cluster_->Sql("CREATE ROLE st01 LOGIN");
        StoreSchema::GrantStation(owner, "st01");
        cluster_->Sql("INSERT INTO ulvo.records (record_id, station, seq, host, program, port, "
                      "started, ended, ok) VALUES ('00000000-0000-4000-8000-000000000001', "
                      "'ST-00', 1, 'pc0', 'ulvo-flash', 'COM1', now(), now(), true)");
    }
    static void TearDownTestSuite() { cluster_.reset(); }

    static inline std::unique_ptr<PostgresCluster> cluster_;
};

TEST_P(StationRoleTest, MayInsertAndReadRecordsAndNothingElse) {
    const RightCase& c = GetParam();
    StoreConnection station(cluster_->Conninfo("postgres", "st01"), store::StoreBounds{});
    const std::string records = cluster_->Sql("SELECT count(*) FROM ulvo.records");
    try {
        station.Execute(c.sql);
        EXPECT_TRUE(c.allowed) << c.sql << " was allowed";
    } catch (const store::StoreError& error) {
        EXPECT_FALSE(c.allowed) << c.sql << ": " << error.what();
        EXPECT_EQ(error.kind(), store::StoreError::Kind::Refused) << error.what();
    }
    if (!c.allowed) {
        EXPECT_EQ(cluster_->Sql("SELECT count(*) FROM ulvo.records"), records);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rights, StationRoleTest,
    ::testing::Values(
        RightCase{"InsertRecord",
                  "INSERT INTO ulvo.records (record_id, station, seq, host, program, port, "
                  "started, ended, ok) VALUES ('00000000-0000-4000-8000-000000000002', 'ST-01', "
                  "1, 'pc1', 'ulvo-flash', 'COM1', now(), now(), true) ON CONFLICT (record_id) "
                  "DO NOTHING",
                  true},
        RightCase{"ReadRecords", "SELECT max(seq) FROM ulvo.records WHERE station = 'ST-01'", true},
        RightCase{"ReadVersion", "SELECT version FROM ulvo.schema_version", true},
        RightCase{"TemporaryTableForCopy",
                  "CREATE TEMPORARY TABLE incoming (LIKE ulvo.records INCLUDING DEFAULTS)", true},
        RightCase{"UpdateRecord", "UPDATE ulvo.records SET ok = false", false},
        RightCase{"DeleteRecord", "DELETE FROM ulvo.records", false},
        RightCase{"TruncateRecords", "TRUNCATE ulvo.records", false},
        RightCase{"DropRecords", "DROP TABLE ulvo.records", false},
        RightCase{"AlterRecords", "ALTER TABLE ulvo.records ADD COLUMN x integer", false},
        RightCase{"ChangeVersion", "UPDATE ulvo.schema_version SET version = 9", false},
        RightCase{"TableInSchema", "CREATE TABLE ulvo.mine (n integer)", false},
        RightCase{"TableInPublic", "CREATE TABLE public.mine (n integer)", false},
        RightCase{"MakeRole", "CREATE ROLE other", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
