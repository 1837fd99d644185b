// ulvo-flash --report as a process over a record set the test writes: a compressed rotated file
// (and the plain copy an interrupted compression leaves beside it), a plain rotated file and the
// current file, with passes, failures of several kinds, a unit failing then passing, units
// without a serial number, two images, a record without a slot, set-up refusals (counted apart,
// as no download), records outside the period and lines that are not records. Every figure is
// checked against values worked out by hand, in the table and in the JSON object.
#include "tests/support/FlashProcesses.h"
#include "tests/support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace flash_test;

// Writes small sets of record files, runs ulvo-flash --report on them as a process and compares
// its output with figures worked out by hand. Line turns a Download into the JSON line a program
// would have logged, and the fixture spreads such lines over a compressed, a rotated and a current
// file. Each entry of Figures is one group of one grouping and is checked twice, as a table row
// and as a JSON object. The figures depend on the fixture's records, so a record changed there
// means working out the overall entry and the entry of its port, image, slot and program again.
// The tests after the fixture's own cover bad lines, a wrong folder and usage errors with folders
// of their own or none.
const std::string ImageA = "Ulvo 5.01.002";
const std::string ImageB = "Ulvo 5.02.000";
// As long as a SHA-256 in hex. The report names an image by its label and the first twelve digits,
// hence the twelve letters in the image groups of Figures.
const std::string ShaA(64, 'a');
const std::string ShaB(64, 'b');

struct Download {
    const char* program;
    const char* port;
    const char* slot; // nullptr: a record from before slots, without the field
    // Empty for a unit without a serial number. Each such download counts as a unit of its own:
    // the two on COM3 make 2 units, one passed and one failed.
    const char* unit;
    bool imageB;
    // Both times are written without fraction or zone, because Line adds ".000+00:00" to them.
    const char* started; // UTC
    const char* ended;
    // "completed" makes the record a pass, "set-up" a refusal before the download began, and the
    // other outcomes used here are failures.
    const char* outcome;
};

// The outcome alone decides ok, and a record that is not ok also gets a reason and a null status.
// Sizes and byte counts are the same in each line, even for a set-up refusal, so the report can
// tell such a refusal only by its outcome.
std::string Line(const Download& d) {
    const bool ok = std::string(d.outcome) == "completed";
    std::string line = std::string("{\"program\":\"") + d.program + "\",\"port\":\"" + d.port +
                       "\",\"device\":\"/dev/ttyUSB0\",\"device_id\":\"\",";
    // A null slot leaves the field out altogether, which is not the same line as one with an empty
    // slot.
    if (d.slot != nullptr) {
        line += std::string("\"slot\":\"") + d.slot + "\",";
    }
    line += std::string("\"unit\":\"") + d.unit + "\",\"image_label\":\"" +
            (d.imageB ? ImageB : ImageA) + "\",\"image_source\":\"embedded\",\"image_sha256\":\"" +
            (d.imageB ? ShaB : ShaA) + "\",\"image_size\":524288,\"started\":\"" + d.started +
            ".000+00:00\",\"ended\":\"" + d.ended + ".000+00:00\",\"ok\":" +
            (ok ? "true" : "false") + ",\"resends\":0,\"timeouts\":0,\"bytes_sent\":524288," +
            (ok ? "" : "\"reason\":\"Firmware write operation failed.\",") +
            "\"outcome\":\"" + d.outcome + "\"" + (ok ? "" : ",\"status\":null") + "}\n";
    return line;
}

std::string Lines(const std::vector<Download>& downloads) {
    std::string text;
    for (const Download& d : downloads) {
        text += Line(d);
    }
    return text;
}

// An ASSERT in a helper ends only the helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
// to stop as well. The file is closed when the function returns, so its text is on disk before the
// report runs.
void WriteFile(const QString& path, const std::string& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

void WriteGzip(const QString& path, const std::string& text) {
    const gzFile file = gzopen(path.toLocal8Bit().constData(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    // gzclose writes out what is still buffered and the gzip trailer, so a full disk may show only
    // here; without the check a cut file would look like a fault of the report.
    ASSERT_EQ(gzclose(file), Z_OK);
}

// The figures of one group as worked out by hand.
struct Expected {
    // The grouping passed to --by; "all" stands for leaving the option out.
    const char* by;
    const char* group; // as in the table
    // Differs from the table's name for records without a slot: the table shows "(none)", the JSON
    // object an empty string.
    const char* jsonGroup;
    // Units are passed plus failed, and a unit that fails and later passes is a passed one. First
    // pass counts units whose first download completed: U2 timed out before it passed, so it is in
    // passed but not in firstPass. notStarted holds the set-up refusals, which are in neither
    // downloads nor units.
    int downloads, units, passed, failed, notStarted, firstPass;
    // First-pass units out of all units of the group: 3 of 7 overall gives 42.857, shown in the
    // table as 42.9 %.
    double yield;       // percent
    // Time covered by at least one download, with overlaps counted once. For image B the 09:02 to
    // 09:04 download lies inside 09:00 to 09:05, so its stretches are 5, 4 and 5 minutes, 840
    // seconds.
    int busySeconds;
    // Units, passed or not, for each busy hour: 7 units in 32 minutes are 13.125.
    double perHour;
    // The larger count comes first and equal counts go by name; "-" stands for none.
    const char* failures; // "line-lost 2, bad-answer 1"
};

// Busy stretches overall: 08:00-08:06, 08:07-08:15, 08:16-08:20, 08:30-08:35, 08:36-08:40 and
// 09:00-09:05, 32 minutes; the set-up refusals at 09:01 and 09:10 add none.
const Expected Figures[] = {
    {"all", "all", "all", 9, 7, 4, 3, 2, 3, 300.0 / 7, 1920, 7 / (32.0 / 60),
     "line-lost 2, bad-answer 1, controller-status 1, timeout 1"},
    {"port", "COM1", "COM1", 4, 3, 1, 2, 0, 1, 100.0 / 3, 1140, 3 / (19.0 / 60),
     "line-lost 2, bad-answer 1"},
    {"port", "COM2", "COM2", 3, 2, 2, 0, 1, 1, 50.0, 780, 2 / (13.0 / 60), "timeout 1"},
    {"port", "COM3", "COM3", 2, 2, 1, 1, 1, 1, 50.0, 540, 2 / (9.0 / 60), "controller-status 1"},
    {"image", "Ulvo 5.01.002 (aaaaaaaaaaaa)", "Ulvo 5.01.002 (aaaaaaaaaaaa)", 5, 3, 2, 1, 1, 1,
     100.0 / 3, 1080, 10.0, "line-lost 2, timeout 1"},
    {"image", "Ulvo 5.02.000 (bbbbbbbbbbbb)", "Ulvo 5.02.000 (bbbbbbbbbbbb)", 4, 4, 2, 2, 1, 2,
     50.0, 840, 4 / (14.0 / 60), "bad-answer 1, controller-status 1"},
    {"slot", "(none)", "", 1, 1, 1, 0, 1, 1, 100.0, 120, 30.0, "-"},
    {"slot", "S1", "S1", 4, 3, 1, 2, 0, 1, 100.0 / 3, 1140, 3 / (19.0 / 60),
     "line-lost 2, bad-answer 1"},
    {"slot", "S2", "S2", 2, 1, 1, 0, 0, 0, 0.0, 660, 1 / (11.0 / 60), "timeout 1"},
    {"slot", "S3", "S3", 2, 2, 1, 1, 1, 1, 50.0, 540, 2 / (9.0 / 60), "controller-status 1"},
    {"program", "ulvo-flash", "ulvo-flash", 7, 5, 3, 2, 2, 2, 40.0, 1380, 5 / (23.0 / 60),
     "line-lost 2, bad-answer 1, timeout 1"},
    {"program", "ulvo-station", "ulvo-station", 2, 2, 1, 1, 0, 1, 50.0, 540, 2 / (9.0 / 60),
     "controller-status 1"},
};

void PrintTo(const Expected& e, std::ostream* out) {
    *out << e.by << " " << e.group;
}

// Both tests run for each entry of Figures, and each run gets a new fixture with a folder and
// files of its own.
class UlvoFlashReport : public ::testing::TestWithParam<Expected> {
protected:
    void SetUp() override {
        const QString dir = folder_.path();
        // The oldest file, compressed; its plain copy is still there, as when compression was
        // interrupted after the compressed file was renamed into place.
        const std::string first = Lines({
            {"ulvo-flash", "COM1", "S1", "U1", false, "2026-12-01T08:00:00", "2026-12-01T08:05:00", "completed"},
            {"ulvo-flash", "COM2", "S2", "U2", false, "2026-12-01T08:00:00", "2026-12-01T08:06:00", "timeout"},
            {"ulvo-flash", "COM2", "S2", "U2", false, "2026-12-01T08:07:00", "2026-12-01T08:12:00", "completed"},
        });
        ASSERT_NO_FATAL_FAILURE(WriteGzip(dir + "/downloads-000001.jsonl.gz", first));
        // The same text as the compressed file. Were this copy read too, the report would count 4
        // files and 16 records instead of 3 and 13.
        ASSERT_NO_FATAL_FAILURE(WriteFile(dir + "/downloads-000001.jsonl", first));
        ASSERT_NO_FATAL_FAILURE(WriteFile(
            dir + "/downloads-000002.jsonl",
            Lines({
                {"ulvo-flash", "COM1", "S1", "U3", false, "2026-12-01T08:10:00", "2026-12-01T08:15:00", "line-lost"},
                {"ulvo-flash", "COM1", "S1", "U3", false, "2026-12-01T08:16:00", "2026-12-01T08:20:00", "line-lost"},
                {"ulvo-station", "COM3", "S3", "", true, "2026-12-01T08:30:00", "2026-12-01T08:35:00", "completed"},
                {"ulvo-station", "COM3", "S3", "", true, "2026-12-01T08:36:00", "2026-12-01T08:40:00", "controller-status"},
            })));
        // U6 starts one second before the period and ends inside it, yet is left out: the start
        // decides. U7 starts at the first moment after the period and is out too. The last line
        // has both times and ok, but its nested object makes it no record, so with the broken line
        // there are 2 bad lines.
        ASSERT_NO_FATAL_FAILURE(WriteFile(
            dir + "/downloads.jsonl",
            Lines({
                {"ulvo-flash", "COM1", "S1", "U4", true, "2026-12-01T09:00:00",
                 "2026-12-01T09:05:00", "bad-answer"},
                // Refused before anything was sent: U5's first download is still the one after,
                // and U8 is no unit at all.
                {"ulvo-flash", "COM2", nullptr, "U5", true, "2026-12-01T09:01:00",
                 "2026-12-01T09:01:01", "set-up"},
                {"ulvo-flash", "COM2", nullptr, "U5", true, "2026-12-01T09:02:00",
                 "2026-12-01T09:04:00", "completed"},
                {"ulvo-flash", "COM3", "S3", "U8", false, "2026-12-01T09:10:00",
                 "2026-12-01T09:10:01", "set-up"},
            }) + "{not a record\n" +
                Lines({
                    // Before the period, and at its end (a date for --until ends with its day).
                    {"ulvo-flash", "COM1", "S1", "U6", false, "2026-11-30T23:59:59",
                     "2026-12-01T00:04:00", "completed"},
                    {"ulvo-flash", "COM2", "S2", "U7", false, "2026-12-02T00:00:00",
                     "2026-12-02T00:05:00", "timeout"},
                }) +
                "{\"started\":\"2026-12-01T10:00:00Z\",\"ended\":\"2026-12-01T10:01:00Z\","
                "\"ok\":true,\"nested\":{}}\n"));
    }

    RunResult Report(const QString& by, bool json) {
        // The same date twice means that whole day, from its midnight up to the next one.
        QStringList arguments{"--report", "--records", folder_.path(), "--since", "2026-12-01",
                              "--until", "2026-12-01"};
        // Without the option the report must choose the single overall group itself, and the JSON
        // object then still says "all" for by.
        if (by != "all") {
            arguments << "--by" << by;
        }
        if (json) {
            arguments << "--json";
        }
        return RunFlash(arguments);
    }

    // The dates given to the report carry no zone, so the zone is fixed for the day to begin and
    // end at midnight UTC. An hour further east, U6 would start at 00:59:59 on 1 December and
    // count.
    ScopedVariable utc_{"TZ", "UTC"};
    QTemporaryDir folder_;
};

TEST_P(UlvoFlashReport, TableRowHoldsTheFiguresWorkedOutByHand) {
    const Expected& e = GetParam();
    const RunResult run = Report(e.by, false);
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    // Columns are set apart by two spaces or more; a group's name, a percentage and the
    // failures hold single ones.
    const QStringList lines = QString::fromUtf8(run.out).split('\n');
    const QString name = std::string(e.by) != "all" && std::string(e.group) == "all"
                             ? QString("(all)")
                             : QString(e.group);
    QStringList row;
    for (const QString& line : lines) {
        // Splitting at single spaces would break "42.9 %", an image's label or "line-lost 2,
        // timeout 1" into several cells.
        const QStringList cells = line.split(QRegularExpression("\\s{2,}"));
        // The cell count keeps out headings and messages that happen to begin with the group's
        // name.
        if (cells.size() == 10 && cells[0] == name) {
            row = cells;
        }
    }
    ASSERT_EQ(row.size(), 10) << "no row for " << name.toStdString() << " in\n"
                              << run.out.toStdString();
    // Hours without padding, then minutes and seconds with two digits: 1920 seconds become
    // 0:32:00.
    const auto busy = QString("%1:%2:%3")
                          .arg(e.busySeconds / 3600)
                          .arg(e.busySeconds / 60 % 60, 2, 10, QChar('0'))
                          .arg(e.busySeconds % 60, 2, 10, QChar('0'));
    // Ten cells in the order of the table's columns. The number of first-pass units has no column,
    // so here it shows only through the yield, and the JSON test checks it directly.
    const QStringList expected{name,
                               QString::number(e.downloads),
                               QString::number(e.units),
                               QString::number(e.passed),
                               QString::number(e.failed),
                               QString::number(e.notStarted),
                               QString::asprintf("%.1f %%", e.yield),
                               busy,
                               QString::asprintf("%.1f", e.perHour),
                               e.failures};
    // Joined into one text, so a mismatch prints the whole row and not just one cell.
    EXPECT_EQ(row.join(" | ").toStdString(), expected.join(" | ").toStdString());
}

TEST_P(UlvoFlashReport, JsonHoldsTheSameFigures) {
    const Expected& e = GetParam();
    const RunResult run = Report(e.by, true);
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    ASSERT_EQ(run.events.size(), 1u) << run.out.toStdString();
    const QJsonObject report = run.events.front();
    EXPECT_EQ(report.value("by").toString(), e.by);
    EXPECT_EQ(report.value("files").toInt(), 3) << "the plain copy beside the compressed file";
    // Every readable record, 3 in the first file, 4 in the second and 6 in the current one. The
    // two set-up refusals and the two records outside the period are in it, which is why downloads
    // is only 9.
    EXPECT_EQ(report.value("records").toInt(), 13);
    EXPECT_EQ(report.value("bad_lines").toInt(), 2);
    QJsonObject figures;
    for (const QJsonValue group : report.value("groups").toArray()) {
        if (group.toObject().value("group").toString() == e.jsonGroup) {
            figures = group.toObject();
        }
    }
    ASSERT_FALSE(figures.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(figures.value("downloads").toInt(), e.downloads);
    EXPECT_EQ(figures.value("units").toInt(), e.units);
    EXPECT_EQ(figures.value("units_passed").toInt(), e.passed);
    EXPECT_EQ(figures.value("units_failed").toInt(), e.failed);
    EXPECT_EQ(figures.value("first_pass_units").toInt(), e.firstPass);
    EXPECT_EQ(figures.value("set_up").toInt(), e.notStarted);
    // The JSON figures are compared nearly exactly, so they must come unrounded, unlike the
    // table's one decimal.
    EXPECT_NEAR(figures.value("first_pass_yield").toDouble(), e.yield, 1e-9);
    EXPECT_NEAR(figures.value("busy_seconds").toDouble(), e.busySeconds, 1e-9);
    EXPECT_NEAR(figures.value("units_per_hour").toDouble(), e.perHour, 1e-9);
    QStringList failures;
    for (const QJsonValue failure : figures.value("failures").toArray()) {
        failures << QString("%1 %2")
                        .arg(failure.toObject().value("outcome").toString())
                        .arg(failure.toObject().value("count").toInt());
    }
    // The JSON object has an empty list where the table prints "-".
    EXPECT_EQ(failures.isEmpty() ? QString("-") : failures.join(", "), QString(e.failures));
    // The total is the whole period whatever the grouping.
    const QJsonObject total = report.value("total").toObject();
    EXPECT_EQ(total.value("downloads").toInt(), 9);
    EXPECT_EQ(total.value("units").toInt(), 7);
    EXPECT_EQ(total.value("set_up").toInt(), 2);
}

INSTANTIATE_TEST_SUITE_P(Groups, UlvoFlashReport, ::testing::ValuesIn(Figures),
                         [](const auto& info) {
                             // A test name may hold only letters, digits and underscores, which
                             // rules out group names with spaces, dots or brackets. The index
                             // keeps names apart within a grouping, as in port_1 and port_2.
                             std::string name = std::string(info.param.by) + "_" +
                                                std::to_string(info.index);
                             return name;
                         });

TEST(UlvoFlashReportLines, BadLinesAreSkippedToldAndCounted) {
    ScopedVariable utc("TZ", "UTC");
    QTemporaryDir folder;
    ASSERT_NO_FATAL_FAILURE(WriteFile(
        folder.path() + "/downloads.jsonl",
        Line({"ulvo-flash", "COM1", "S1", "U1", false, "2026-12-01T08:00:00",
              "2026-12-01T08:05:00", "completed"}) +
            "{\"started\":\"2026-12-01T08:00:00Z\",\"ended\":\"yesterday\",\"ok\":true}\n"
            "\n" // an empty line is no record and no fault
            "{\"started\":\"2026-12-01T08:00:00Z\",\"ended\":\"2026-12-01T08:00:01Z\"}\n" +
            std::string(100 * 1024, 'x') + "\n" +
            "\xff\xfe\n" +
            Line({"ulvo-flash", "COM2", "S2", "U2", false, "2026-12-01T09:00:00",
                  "2026-12-01T09:05:00", "timeout"}) +
            "{\"started\":\"2026-12-01T08:00:00Z\""));
    const RunResult run = RunFlash({"--report", "--json", "--records", folder.path()});
    // Bad lines do not fail the run; they are told on standard error while the report still comes
    // out.
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    ASSERT_EQ(run.events.size(), 1u);
    const QJsonObject report = run.events.front();
    EXPECT_EQ(report.value("records").toInt(), 2);
    EXPECT_EQ(report.value("bad_lines").toInt(), 5);
    EXPECT_EQ(report.value("total").toObject().value("units").toInt(), 2);
    const QString err = QString::fromUtf8(run.err);
    const QString file = folder.path() + "/downloads.jsonl";
    for (int line : {2, 4, 5, 6, 8}) {
        EXPECT_TRUE(err.contains(QString("%1:%2: not a download record").arg(file).arg(line)))
            << line << "\n"
            << err.toStdString();
    }
    EXPECT_TRUE(err.contains("5 line(s) skipped")) << err.toStdString();
}

// A records folder named that is not there, or is no folder, is an error: no table that passes
// for a station without downloads.
TEST(UlvoFlashReportLines, ARecordsFolderThatIsNotThereIsAnError) {
    // Both a missing path and a plain file are tried, with and without --json, and the message
    // must be the same in either format.
    QTemporaryDir folder;
    const QString missing = folder.filePath("no-such-folder");
    const QString file = folder.filePath("downloads.jsonl");
    ASSERT_NO_FATAL_FAILURE(WriteFile(file, ""));
    for (const auto& [path, why] : {std::pair{missing, QString("No such file or directory")},
                                    std::pair{file, QString("not a folder")}}) {
        for (const QStringList& extra : {QStringList{}, QStringList{"--json"}}) {
            const RunResult run = RunFlash(QStringList{"--report", "--records", path} + extra);
            EXPECT_EQ(run.exit, 2) << run.err.toStdString();
            // Nothing on standard output, so a script that reads the report cannot take the
            // failure for an empty one.
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
            EXPECT_EQ(QString::fromUtf8(run.err),
                      "ulvo-flash: --records " + path + ": " + why +
                          ": give the folder that holds the download records "
                          "(downloads.jsonl).\n");
        }
    }
}

// Usage errors end with status 2 and one line before anything is read.
TEST(UlvoFlashReportLines, UsageErrors) {
    // In turn: a port beside --report, a grouping that does not exist, a date that cannot be read,
    // a period that ends before it starts, and --by without --report. The same day for both ends
    // is allowed, as the fixture's runs show.
    for (const QStringList& arguments :
         {QStringList{"--report", "COM1"}, QStringList{"--report", "--by", "colour"},
          QStringList{"--report", "--since", "last tuesday"},
          QStringList{"--report", "--since", "2026-12-02", "--until", "2026-12-01"},
          QStringList{"--by", "port", "COM1"}}) {
        const RunResult run = RunFlash(arguments);
        EXPECT_EQ(run.exit, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
}

} // namespace
