// One shift at a real station, its workers and controllers, and the yield report over the
// records the same downloads left: the shift's picture, the station's totals and
// `ulvo-flash --report` give the same figures, units per hour included. The shift holds a unit
// that fails and then passes, a download without a unit, and a set-up refusal (a COM name that
// leads to a serial server refusing the connection, recorded with nothing sent).
#include "station/ShiftPicture.h"
#include "tests/station/StationFixture.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/PtyPair.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QRegularExpression>

namespace {

using State = station::PortTile::State;

// A figure of the totals line: the number after `name`.
std::string Total(const QString& totals, const QString& name) {
    const QRegularExpressionMatch match =
        QRegularExpression(QRegularExpression::escape(name) + R"(: ([0-9.]+))").match(totals);
    return (match.hasMatch() ? match.captured(1) : "(none in \"" + totals + "\")").toStdString();
}

struct Expected {
    int downloads;
    int passed;
    int failed;
    int setUp;
};

class ShiftAgainstReport : public StationFixture {
protected:
    // The report over the records so far, and the station's picture, figures and totals line
    // against it.
    void ExpectTheReportsFigures(const Expected& expected) {
        const flash_test::RunResult run =
            flash_test::RunFlash({"--report", "--json", "--records", stateHome.filePath("ulvo")});
        ASSERT_EQ(run.exit, 0) << run.err.toStdString();
        ASSERT_EQ(run.events.size(), 1u) << run.out.toStdString();
        const QJsonObject report = run.events.front().value("total").toObject();
        const std::string reportText =
            QJsonDocument(report).toJson(QJsonDocument::Compact).toStdString();
        // The report's own figures first: the shift is the one it should be.
        ASSERT_EQ(report.value("downloads").toInt(), expected.downloads) << reportText;
        ASSERT_EQ(report.value("units_passed").toInt(), expected.passed) << reportText;
        ASSERT_EQ(report.value("units_failed").toInt(), expected.failed) << reportText;
        ASSERT_EQ(report.value("set_up").toInt(), expected.setUp) << reportText;
        ASSERT_GT(report.value("units_per_hour").toDouble(), 0) << reportText;
        std::vector<std::pair<QString, int>> failures;
        for (const QJsonValue& failure : report.value("failures").toArray()) {
            failures.emplace_back(failure.toObject().value("outcome").toString(),
                                  failure.toObject().value("count").toInt());
        }
        ASSERT_EQ(failures, (std::vector<std::pair<QString, int>>{{"controller-status", 1}}))
            << reportText;

        const line::ShiftFigures shift = window->Shift();
        EXPECT_EQ(shift.passed, expected.passed);
        EXPECT_EQ(shift.failed, expected.failed);
        EXPECT_EQ(shift.downloads, expected.downloads);
        EXPECT_EQ(shift.notStarted, expected.setUp);
        EXPECT_EQ(shift.failures, failures);
        EXPECT_DOUBLE_EQ(shift.firstPassPercent, report.value("first_pass_yield").toDouble());
        EXPECT_DOUBLE_EQ(shift.unitsPerHour, report.value("units_per_hour").toDouble());

        const auto* picture = window->findChild<station::ShiftPicture*>("shiftPicture");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->Figures().passed, expected.passed);
        EXPECT_EQ(picture->Figures().failed, expected.failed);
        EXPECT_EQ(picture->Figures().downloads, expected.downloads);
        EXPECT_EQ(picture->Figures().notStarted, expected.setUp);
        EXPECT_EQ(picture->Figures().failures, failures);

        // The totals line, in the report table's rounding.
        const QString totals = window->findChild<QLabel*>("totals")->text();
        EXPECT_EQ(Total(totals, "Passed"), std::to_string(expected.passed));
        EXPECT_EQ(Total(totals, "Failed"), std::to_string(expected.failed));
        EXPECT_EQ(
            Total(totals, "First pass"),
            QString::number(report.value("first_pass_yield").toDouble(), 'f', 1).toStdString());
        EXPECT_EQ(Total(totals, "Units per hour"),
                  QString::number(report.value("units_per_hour").toDouble(), 'f', 1).toStdString());
    }
};

// Compared after each round: between them the station waits (while the first report runs),
// and that wait is no busy time in either.
TEST_F(ShiftAgainstReport, ThePictureTheTotalsAndTheReportAgreeOnOneShift) {
    // Its first download fails, the next passes.
    Controller(1, "write#100@*:status=7");
    Controller(2);
    const LoopbackListener refusing(LoopbackListener::Mode::Closed);
    MapComName(3, refusing.Address("tcp"));
    auto& w = Open();
    ASSERT_EQ(w.Ports(), (std::vector<int>{1, 2, 3}));
    Scan(w, 1, "SN-A");
    Scan(w, 3, "SN-C");
    w.StartAll();
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    ASSERT_EQ(StateOf(1), State::Failed) << w.Tile(1)->ResultText().toStdString();
    ASSERT_EQ(StateOf(2), State::Passed) << w.Tile(2)->ResultText().toStdString();
    ASSERT_EQ(StateOf(3), State::Failed) << w.Tile(3)->ResultText().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectTheReportsFigures({2, 1, 1, 1}));

    ASSERT_TRUE(w.StartPort(1));
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    ASSERT_EQ(StateOf(1), State::Passed) << w.Tile(1)->ResultText().toStdString();
    ASSERT_EQ(Records().size(), 4) << Records().join('\n').toStdString();
    ExpectTheReportsFigures({3, 2, 0, 1});
}

} // namespace
