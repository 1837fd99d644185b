// ulvo-line report against ulvo-flash --report over the same records: each row's records are
// inserted into a real PostgreSQL server of the test's own and written as each station's
// records folder (downloads.jsonl in seq order), and both programs report them by every grouping,
// as a table and as JSON. The figures must agree to the last digit: the store counts by the
// local report's rules. A row with several stations also checks the whole line against one
// folder holding every station's records in (started, station, seq) order, each station alone
// (--station), and --by station against each station's own local report.
#include "store/StoreConnection.h"
#include "store/StoreSchema.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace flash_test;

// One download, held once and written out twice: Line turns it into a line of JSON for ulvo-flash
// and SetUp into a row of the store for ulvo-line. Any difference between the two reports then
// comes from the programs and not from the data, as long as both writers treat a new field alike.
struct Record {
    const char* station;
    int seq; // 0: written before stations numbered their records, without station or seq
    const char* port;
    const char* slot; // nullptr: a record from before slots, without the field
    const char* unit;
    bool imageB;
    const char* started; // UTC, seconds
    const char* ended;
    const char* outcome; // "completed" is a pass; "" a failure that names no outcome
    const char* program = "ulvo-flash";
};

// A named case of the comparison. An empty since or until means that the option is left off both
// command lines, so the programs' behaviour without a period is covered too.
struct RecordSet {
    const char* name;
    std::vector<Record> records;
    const char* since = "";
    const char* until = "";
};

// The JSON field ok and the store's ok column are both derived here from the outcome, so a row of
// the table cannot contradict itself.
bool Passed(const Record& r) {
    return std::string(r.outcome) == "completed";
}

// Builds the JSON by hand and escapes nothing, so the strings in the sets must stay free of quotes
// and backslashes. Each optional part carries its own comma: those in front of a fixed field end
// with one, and outcome, which comes last, begins with one.
std::string Line(const Record& r) {
    const bool ok = Passed(r);
    std::string line = "{";
    // An old record loses record_id, station and seq together. The store's row for it still names
    // the station and has NULL for seq.
    if (r.seq > 0) {
        // The id is made anew at each call, so the same record has different ids in its station's
        // folder, in the line's folder and in the store. Nothing here may compare records by id.
        line += std::string("\"record_id\":\"") +
                QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() +
                "\",\"station\":\"" + r.station + "\",\"seq\":" + std::to_string(r.seq) + ",";
    }
    line += std::string("\"program\":\"") + r.program + "\",\"port\":\"" + r.port +
            "\",\"device\":\"/dev/ttyUSB0\",\"device_id\":\"\",";
    // A missing slot is left out of the file but stored as an empty string by SetUp, so the
    // groupings by slot agree only if the local report puts both in the same group.
    if (r.slot != nullptr) {
        line += std::string("\"slot\":\"") + r.slot + "\",";
    }
    // Label and hash both follow imageB, so two records share an image either in both fields or in
    // neither. SetUp repeats the same label and hash expressions for the store; change them
    // together, or the groups by image will differ.
    line += std::string("\"unit\":\"") + r.unit + "\",\"image_label\":\"" +
            (r.imageB ? "Ulvo 5.02.000" : "Ulvo 5.01.002") +
            "\",\"image_source\":\"embedded\",\"image_sha256\":\"" +
            std::string(64, r.imageB ? 'b' : 'a') + "\",\"image_size\":524288,\"started\":\"" +
            r.started + ".000+00:00\",\"ended\":\"" + r.ended +
            ".000+00:00\",\"ok\":" + (ok ? "true" : "false") +
            ",\"resends\":0,\"timeouts\":0,\"bytes_sent\":524288";
    // A failure without an outcome has no such field in the file and an empty string in the store;
    // ok is false in both.
    if (std::string(r.outcome) != "") {
        line += std::string(",\"outcome\":\"") + r.outcome + "\"";
    }
    return line + "}\n";
}

// The order of the vector becomes the order of the lines, so callers sort first. A failed ASSERT
// only returns from this function, which is why SetUp wraps each call in ASSERT_NO_FATAL_FAILURE.
// The file is flushed and closed when it goes out of scope, before a program reads it.
void WriteFolder(const QString& folder, const std::vector<const Record*>& records) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + "/downloads.jsonl");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const Record* r : records) {
        const std::string line = Line(*r);
        file.write(line.data(), static_cast<qint64>(line.size()));
    }
}

// A station's records folder holds its records as it appended them: those without seq first,
// then by seq.
bool FileOrder(const Record* a, const Record* b) {
    // False sorts before true, so (false, 0) comes before (true, 1). Two records without seq
    // compare equal, and it takes a stable sort to keep them in the order of the set, as in
    // OldRecordsWithoutSeq.
    return std::make_pair(a->seq != 0, a->seq) < std::make_pair(b->seq != 0, b->seq);
}

// Each set runs through every test of LineReport, and its name becomes part of the test's name, so
// it must be unique and made of letters and digits. As an example of what the rows tell apart, the
// first four downloads of OverlappingIntervals last 10, 2, 7 and 5 minutes, 24 in all, but
// together cover only the 20 minutes from 08:00 to 08:20.
const RecordSet Sets[] = {
    {"Passes",
     {{"ST-01", 1, "COM1", "S1", "U1", false, "2026-12-01T08:00:00", "2026-12-01T08:05:00",
       "completed"},
      {"ST-01", 2, "COM2", "S2", "U2", false, "2026-12-01T08:01:00", "2026-12-01T08:06:00",
       "completed"},
      {"ST-01", 3, "COM1", "S1", "U3", true, "2026-12-01T08:10:00", "2026-12-01T08:14:00",
       "completed"}}},
    {"FailThenPass",
     {{"ST-01", 1, "COM1", "S1", "U1", false, "2026-12-01T08:00:00", "2026-12-01T08:05:00",
       "timeout"},
      {"ST-01", 2, "COM1", "S1", "U1", false, "2026-12-01T08:06:00", "2026-12-01T08:11:00",
       "completed"},
      {"ST-01", 3, "COM2", "S2", "U2", false, "2026-12-01T08:00:00", "2026-12-01T08:02:00",
       "line-lost"},
      {"ST-01", 4, "COM2", "S2", "U2", false, "2026-12-01T08:03:00", "2026-12-01T08:04:00",
       "bad-answer"},
      {"ST-01", 5, "COM2", "S2", "U2", false, "2026-12-01T08:05:00", "2026-12-01T08:06:00",
       "line-lost"}}},
    {"SetUpRefusals",
     {{"ST-01", 1, "COM1", "S1", "U1", false, "2026-12-01T08:00:00", "2026-12-01T08:00:01",
       "set-up"},
      {"ST-01", 2, "COM1", "S1", "U1", false, "2026-12-01T08:01:00", "2026-12-01T08:05:00",
       "completed"},
      {"ST-01", 3, "COM2", "S2", "U2", false, "2026-12-01T08:01:00", "2026-12-01T08:01:01",
       "set-up"},
      {"ST-01", 4, "COM3", "S3", "", true, "2026-12-01T09:00:00", "2026-12-01T09:00:01",
       "set-up"}}},
    {"UnitInTwoGroups",
     {{"ST-01", 1, "COM1", "S1", "U1", false, "2026-12-01T08:00:00", "2026-12-01T08:05:00",
       "timeout"},
      {"ST-01", 2, "COM2", "S2", "U1", true, "2026-12-01T08:06:00", "2026-12-01T08:10:00",
       "completed"},
      {"ST-01", 3, "COM2", "S2", "U2", true, "2026-12-01T08:11:00", "2026-12-01T08:15:00",
       "completed", "ulvo-station"},
      {"ST-01", 4, "COM1", "S1", "U2", false, "2026-12-01T08:16:00", "2026-12-01T08:20:00",
       "controller-status"}}},
    {"OverlappingIntervals",
     {{"ST-01", 1, "COM1", "S1", "U1", false, "2026-12-01T08:00:00", "2026-12-01T08:10:00",
       "completed"},
      // Inside the first, then reaching past it, then touching where the last one ended.
      {"ST-01", 2, "COM2", "S2", "U2", false, "2026-12-01T08:02:00", "2026-12-01T08:04:00",
       "completed"},
      {"ST-01", 3, "COM3", "S3", "U3", false, "2026-12-01T08:08:00", "2026-12-01T08:15:00",
       "completed"},
      {"ST-01", 4, "COM1", "S1", "U4", false, "2026-12-01T08:15:00", "2026-12-01T08:20:00",
       "completed"},
      // No time at all, and an end before the start: no busy time.
      {"ST-01", 5, "COM2", "S2", "U5", false, "2026-12-01T09:00:00", "2026-12-01T09:00:00",
       "timeout"},
      {"ST-01", 6, "COM3", "S3", "U6", false, "2026-12-01T09:30:00", "2026-12-01T09:29:00",
       "timeout"},
      {"ST-01", 7, "COM1", "S1", "U7", false, "2026-12-01T10:00:00", "2026-12-01T10:01:30",
       "completed"}}},
    {"Period",
     {{"ST-01", 1, "COM1", "S1", "U1", false, "2026-11-30T23:59:59", "2026-12-01T00:04:00",
       "completed"},
      // U1's download in the period is its first there.
      {"ST-01", 2, "COM1", "S1", "U1", false, "2026-12-01T00:00:00", "2026-12-01T00:03:00",
       "timeout"},
      {"ST-01", 3, "COM2", "S2", "U2", false, "2026-12-01T12:00:00", "2026-12-01T12:05:00",
       "completed"},
      {"ST-01", 4, "COM2", "S2", "U3", false, "2026-12-01T23:59:59", "2026-12-02T00:05:00",
       "bad-answer"},
      {"ST-01", 5, "COM1", "S1", "U4", false, "2026-12-02T00:00:00", "2026-12-02T00:05:00",
       "timeout"}},
     "2026-12-01",
     "2026-12-01"},
    {"NoUnitSlotOrOutcome",
     {{"ST-01", 1, "COM1", nullptr, "", false, "2026-12-01T08:00:00", "2026-12-01T08:05:00",
       "completed"},
      {"ST-01", 2, "COM1", nullptr, "", false, "2026-12-01T08:06:00", "2026-12-01T08:08:00", ""},
      {"ST-01", 3, "COM2", "S2", "", true, "2026-12-01T08:00:00", "2026-12-01T08:03:00", ""},
      {"ST-01", 4, "COM2", "S2", "U1", true, "2026-12-01T08:04:00", "2026-12-01T08:07:00",
       "completed"}}},
    {"OldRecordsWithoutSeq",
     {{"ST-01", 0, "COM1", "S1", "U1", false, "2026-12-01T08:00:00", "2026-12-01T08:05:00",
       "timeout"},
      {"ST-01", 0, "COM2", "S2", "U2", false, "2026-12-01T08:01:00", "2026-12-01T08:06:00",
       "completed"},
      {"ST-01", 1, "COM1", "S1", "U1", false, "2026-12-01T08:07:00", "2026-12-01T08:10:00",
       "completed"},
      {"ST-01", 2, "COM2", "S2", "U2", false, "2026-12-01T08:08:00", "2026-12-01T08:12:00",
       "line-lost"}}},
    // The unit's second download by seq started first (it was moved to another fixture while its
    // first still ran): its first is the one the station numbered first, as in its file.
    {"FirstBySeqNotByStart",
     {{"ST-01", 1, "COM1", "S1", "U1", false, "2026-12-01T08:02:00", "2026-12-01T08:04:00",
       "timeout"},
      {"ST-01", 2, "COM2", "S2", "U1", false, "2026-12-01T08:00:00", "2026-12-01T08:06:00",
       "completed"},
      {"ST-01", 3, "COM1", "S1", "U2", false, "2026-12-01T08:07:00", "2026-12-01T08:09:00",
       "completed"}}},
    {"TwoStations",
     {{"ST-01", 1, "COM1", "S1", "U1", false, "2026-12-01T08:00:00", "2026-12-01T08:05:00",
       "timeout"},
      {"ST-02", 1, "COM1", "S1", "U1", false, "2026-12-01T08:10:00", "2026-12-01T08:15:00",
       "completed"},
      {"ST-02", 2, "COM2", "S2", "U2", false, "2026-12-01T08:00:00", "2026-12-01T08:04:00",
       "completed"},
      {"ST-01", 2, "COM2", "S2", "U2", false, "2026-12-01T08:11:00", "2026-12-01T08:14:00",
       "bad-answer"},
      {"ST-01", 3, "COM1", "S1", "U3", true, "2026-12-01T08:20:00", "2026-12-01T08:25:00",
       "completed"},
      {"ST-02", 3, "COM3", "S3", "", true, "2026-12-01T08:21:00", "2026-12-01T08:22:00", ""},
      {"ST-02", 4, "COM1", "S1", "U4", true, "2026-12-01T08:30:00", "2026-12-01T08:30:01",
       "set-up"}}},
};

// GoogleTest finds this by argument lookup and prints the name of the set in its messages; without
// it the parameter would appear as a dump of bytes.
void PrintTo(const RecordSet& set, std::ostream* out) {
    *out << set.name;
}

// The table without its heading line, which says where the records came from.
std::string Table(const QByteArray& out) {
    // Output without a line break gives an empty string, and "heading\nrow\n" gives "row\n".
    const qsizetype end = out.indexOf('\n');
    return end < 0 ? std::string() : out.mid(end + 1).toStdString();
}

// What the two reports must share of their JSON objects: everything but the source.
std::string Figures(const QJsonObject& report) {
    // Inserting an undefined value adds no key, so a field that only one report has shows up as a
    // difference. QJsonObject sorts its keys, so the order in which a program writes them does not
    // matter, while the order of the groups array does.
    QJsonObject figures;
    for (const char* key : {"report", "by", "since", "until", "groups", "total"}) {
        figures.insert(key, report.value(key));
    }
    return QJsonDocument(figures).toJson(QJsonDocument::Indented).toStdString();
}

// Every test gets the records of one set in the store, in a folder for each station and in one
// folder for the whole line. The server is shared by the suite and the folders belong to the
// single test, so SetUp has to empty the store but not the folders.
class LineReport : public ::testing::TestWithParam<RecordSet> {
protected:
    // The schema is brought once, before the first SetUp, whose TRUNCATE needs the table to exist.
    static void SetUpTestSuite() {
        cluster_ = std::make_unique<PostgresCluster>();
        store::StoreConnection connection(cluster_->Conninfo(), store::StoreBounds{});
        store::StoreSchema::Bring(connection);
    }
    static void TearDownTestSuite() { cluster_.reset(); }

    // Rows go into the store in the order of the set, which in TwoStations is neither by station
    // nor by start, so ulvo-line cannot owe a correct result to the order of insertion.
    void SetUp() override {
        const RecordSet& set = GetParam();
        store::StoreConnection connection(cluster_->Conninfo(), store::StoreBounds{});
        // The rows of the test before are still in the shared server and would be counted in this
        // one.
        connection.Execute("TRUNCATE ulvo.records");
        std::map<std::string, std::vector<const Record*>> byStation;
        std::vector<const Record*> line;
        for (const Record& r : set.records) {
            // Times get a Z here and +00:00 in the file, which name the same instant. Seq 0
            // becomes NULL, and a null slot must be replaced, because a string cannot be built
            // from a null pointer.
            connection.Execute(
                "INSERT INTO ulvo.records (record_id, station, seq, host, program, port, slot, "
                "unit, image_label, image_sha256, started, ended, ok, outcome) VALUES ($1, $2, "
                "$3, 'pc-1', $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
                {QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), r.station,
                 r.seq > 0 ? std::optional<std::string>(std::to_string(r.seq)) : std::nullopt,
                 r.program, r.port, r.slot != nullptr ? r.slot : "", r.unit,
                 r.imageB ? "Ulvo 5.02.000" : "Ulvo 5.01.002",
                 std::string(64, r.imageB ? 'b' : 'a'), std::string(r.started) + "Z",
                 std::string(r.ended) + "Z", Passed(r) ? "true" : "false", r.outcome});
            // The pointers lead into the test's parameter, which outlives SetUp; the records are
            // not copied.
            byStation[r.station].push_back(&r);
            line.push_back(&r);
        }
        // The map goes through the stations in order of name, so stations_ ends up sorted.
        // ByStationGivesEachStationsOwnFigures relies on this when it pairs groups with stations
        // by position.
        for (auto& [station, records] : byStation) {
            std::stable_sort(records.begin(), records.end(), FileOrder);
            ASSERT_NO_FATAL_FAILURE(WriteFolder(StationFolder(station), records));
            stations_.push_back(station);
        }
        // One station's records are its file; a line's are in the store's order across stations.
        if (byStation.size() == 1) {
            // Sorting by start would be wrong here. In FirstBySeqNotByStart, U1 has seq 1 from
            // 08:02, a timeout, and seq 2 from 08:00, a pass; by start the pass would become its
            // first download.
            line = byStation.begin()->second;
        } else {
            // The times have one fixed width, so comparing them as text puts them in order of
            // time. The conversion to std::string is needed, since a tuple of char pointers would
            // compare addresses. In TwoStations two records start at 08:00:00, and the station's
            // name puts ST-01 before ST-02.
            std::stable_sort(line.begin(), line.end(), [](const Record* a, const Record* b) {
                return std::make_tuple(std::string(a->started), std::string(a->station), a->seq) <
                       std::make_tuple(std::string(b->started), std::string(b->station), b->seq);
            });
        }
        ASSERT_NO_FATAL_FAILURE(WriteFolder(folder_.filePath("line"), line));
    }

    QString StationFolder(const std::string& station) const {
        return folder_.filePath(QString::fromStdString(station));
    }

    // Both programs get the same period from here, so neither can be asked about other days than
    // the other.
    QStringList PeriodArguments() const {
        QStringList arguments;
        if (*GetParam().since != '\0') {
            arguments << "--since" << GetParam().since;
        }
        if (*GetParam().until != '\0') {
            arguments << "--until" << GetParam().until;
        }
        return arguments;
    }

    // Inside the fixture and its tests this member hides the free function Line that writes a
    // record.
    RunResult Line(const QStringList& arguments) const {
        return RunProgram(
            ProgramPath("ulvo-line"),
            QStringList{"report", "--database", QString::fromStdString(cluster_->Conninfo())} +
                PeriodArguments() + arguments,
            "ulvo-line");
    }

    // There is no choice of station here: the folder passed in already decides whose records are
    // counted.
    RunResult Local(const QString& folder, const QStringList& arguments) const {
        return RunFlash(QStringList{"--report", "--records", folder} + PeriodArguments() +
                        arguments);
    }

    // Both reports over the same records, by `by`, as a table and as JSON.
    void ExpectSame(const QString& folder, const QStringList& selection, const QString& by) {
        // "all" is only this test's word for a report without --by; ulvo-line refuses it as a
        // value, as the row AllIsNoGrouping checks.
        const QStringList grouping = by == "all" ? QStringList{} : QStringList{"--by", by};
        // Only ulvo-line gets the selection, because its store holds all the stations. The local
        // report is narrowed by its folder instead.
        const RunResult line = Line(selection + grouping);
        const RunResult local = Local(folder, grouping);
        ASSERT_EQ(line.exit, 0) << line.err.toStdString();
        ASSERT_EQ(local.exit, 0) << local.err.toStdString();
        EXPECT_EQ(Table(line.out), Table(local.out))
            << by.toStdString() << " " << selection.join(' ').toStdString();

        const RunResult lineJson = Line(selection + grouping + QStringList{"--json"});
        const RunResult localJson = Local(folder, grouping + QStringList{"--json"});
        ASSERT_EQ(lineJson.exit, 0) << lineJson.err.toStdString();
        // Must stay an ASSERT, as front() below is undefined on an empty list.
        ASSERT_EQ(lineJson.events.size(), 1u) << lineJson.out.toStdString();
        ASSERT_EQ(localJson.events.size(), 1u) << localJson.out.toStdString();
        EXPECT_EQ(Figures(lineJson.events.front()), Figures(localJson.events.front()))
            << by.toStdString() << " " << selection.join(' ').toStdString();
    }

    static inline std::unique_ptr<PostgresCluster> cluster_;
    // The dates of a period name days, and the set Period has records starting at 23:59:59 and
    // 00:00:00 UTC, which another time zone would move to a different day.
    ScopedVariable utc_{"TZ", "UTC"};
    QTemporaryDir folder_;
    // The stations of the set in ascending order, filled by SetUp.
    std::vector<std::string> stations_;
};

// Station is not among them, because a single folder is compared as one station; that grouping has
// a test of its own below.
const char* const Groupings[] = {"all", "program", "image", "port", "slot"};

// ExpectSame starts four programs, so five groupings make 20 runs for each station of a set.
TEST_P(LineReport, EachStationAloneAgreesWithItsOwnRecords) {
    for (const std::string& station : stations_) {
        for (const char* by : Groupings) {
            ASSERT_NO_FATAL_FAILURE(ExpectSame(StationFolder(station),
                                               {"--station", QString::fromStdString(station)}, by));
        }
    }
}

// For a set with one station this folder has the same records in the same order as the station's
// own, and the difference to the test above is that --station is left out.
TEST_P(LineReport, TheWholeLineAgreesWithEveryRecordInOrderOfStart) {
    for (const char* by : Groupings) {
        ASSERT_NO_FATAL_FAILURE(ExpectSame(folder_.filePath("line"), {}, by));
    }
}

// A station's group must equal the total of that station's local report, field by field, once the
// group's name is added.
TEST_P(LineReport, ByStationGivesEachStationsOwnFigures) {
    const RunResult line = Line({"--by", "station", "--json"});
    ASSERT_EQ(line.exit, 0) << line.err.toStdString();
    ASSERT_EQ(line.events.size(), 1u) << line.out.toStdString();
    const QJsonArray groups = line.events.front().value("groups").toArray();
    // Guards the indexing of stations_ below, and also catches a report without groups, which
    // toArray() turns into an empty array.
    ASSERT_EQ(groups.size(), static_cast<qsizetype>(stations_.size()));
    for (qsizetype n = 0; n < groups.size(); ++n) {
        const std::string station = stations_[static_cast<std::size_t>(n)];
        const RunResult local = Local(StationFolder(station), {"--json"});
        ASSERT_EQ(local.events.size(), 1u) << local.err.toStdString();
        QJsonObject expected = local.events.front().value("total").toObject();
        // The local total is compared as a group of the line's report, so it needs the group's
        // name. Keys are sorted, so adding it last does not change the text.
        expected.insert("group", QString::fromStdString(station));
        EXPECT_EQ(QJsonDocument(groups.at(n).toObject()).toJson().toStdString(),
                  QJsonDocument(expected).toJson().toStdString());
    }
    // The total is checked against the whole line's folder and not against the sum of the groups:
    // in TwoStations, U1 and U2 have records at both stations, so adding up the stations could
    // count one unit twice.
    const RunResult whole = Local(folder_.filePath("line"), {"--json"});
    ASSERT_EQ(whole.events.size(), 1u) << whole.err.toStdString();
    EXPECT_EQ(QJsonDocument(line.events.front().value("total").toObject()).toJson().toStdString(),
              QJsonDocument(whole.events.front().value("total").toObject()).toJson().toStdString());
}

// Usage errors end with status 2 and one line before the store is asked; a store that cannot
// be reached ends with 1 (trying again may do it), one without the line's schema with 2, each
// in one line and with nothing on standard output, so no empty table passes for a report.
struct Refusal {
    // Arguments follow "report --database ..." on the command line, and says is a part of the
    // expected message, not all of it.
    const char* name;
    bool reachable; // the test's own server, else a folder where none listens
    std::vector<const char*> arguments;
    int exit;
    const char* says;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

// No schema is brought to this server, and the row StoreWithoutSchema depends on that. It also
// gives the usage rows their force: a program that asked the store first would complain of the
// missing schema, and the text in says would not match.
class LineReportRefusal : public ::testing::TestWithParam<Refusal> {
protected:
    static void SetUpTestSuite() { cluster_ = std::make_unique<PostgresCluster>(); }
    static void TearDownTestSuite() { cluster_.reset(); }

    static inline std::unique_ptr<PostgresCluster> cluster_;
};

TEST_P(LineReportRefusal, OneLineAndNoReport) {
    const Refusal& refusal = GetParam();
    // An empty folder given as host makes libpq look for a Unix socket in it, so the connection
    // fails without relying on an unused port or a name that does not resolve.
    QTemporaryDir nowhere;
    QStringList arguments{"report", "--database",
                          refusal.reachable ? QString::fromStdString(cluster_->Conninfo())
                                            : "host=" + nowhere.path() + " dbname=postgres"};
    for (const char* argument : refusal.arguments) {
        arguments << argument;
    }
    const RunResult run = RunProgram(ProgramPath("ulvo-line"), arguments, "ulvo-line");
    EXPECT_EQ(run.exit, refusal.exit) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    // Exactly one line break means one complete line, so a second message or a missing line end
    // fails as well.
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(refusal.says)) << run.err.toStdString();
}

// The first five rows fail on their arguments and the last two on the store. EmptyPeriod ends the
// day before it starts; the same day for both ends is a valid period, which the set Period uses.
const Refusal Refusals[] = {
    {"UnknownGrouping",
     true,
     {"--by", "colour"},
     2,
     "--by takes program, image, port, slot or station"},
    {"AllIsNoGrouping", true, {"--by", "all"}, 2, "--by takes"},
    {"NotADate", true, {"--since", "last tuesday"}, 2, "--since takes a date"},
    {"EmptyPeriod",
     true,
     {"--since", "2026-12-02", "--until", "2026-12-01"},
     2,
     "--until is not after --since"},
    {"EmptyStation", true, {"--station", ""}, 2, "--station needs"},
    {"StoreNotThere", false, {}, 1, "cannot connect to the store"},
    {"StoreWithoutSchema", true, {"--json"}, 2, "holds no line records: run ulvo-line init"},
};

INSTANTIATE_TEST_SUITE_P(Rows, LineReportRefusal, ::testing::ValuesIn(Refusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Ten sets and three tests make 30 tests; a set added to the array is picked up here without
// further change.
INSTANTIATE_TEST_SUITE_P(RecordSets, LineReport, ::testing::ValuesIn(Sets),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
