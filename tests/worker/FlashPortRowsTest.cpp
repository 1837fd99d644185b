// ulvo-flash's set-up error and --all over the rows every program's port listing is tested
// with: a port that cannot be used stops the run, or is passed over, in the listing's one
// wording, with the advice that fits the program that shows it (ulvo-flash has no Reload
// button; the station, whose workers it runs, has one).
#include "platform/serial/PortListing.h"
#include "platform/serial/RetryAdvice.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/PortRows.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace flash_test;
using Program = platform::RetryAdvice::Program;

// A free row would start a download, which needs a controller; the download tests cover it.
std::vector<PortRow> UnusableRows() {
    std::vector<PortRow> rows;
    for (const PortRow& row : PortRows()) {
        if (row.state != platform::PortState::Free) {
            rows.push_back(row);
        }
    }
    return rows;
}

class FlashPortRow : public ::testing::TestWithParam<PortRow> {
protected:
    void TearDown() override { platform::RetryAdvice::Use(Program::ReloadButton); }

    // The listing's line for COM5, seen as ulvo-flash sees it, in the words of `program`.
    std::string ListedProblem(Program program = Program::RunAgain) {
        const auto user = UserFor(GetParam(), skip_);
        if (!skip_.empty()) {
            return {};
        }
        platform::RetryAdvice::Use(program);
        const platform::ListedPort listed = platform::PortListing::One(5);
        EXPECT_EQ(listed.state, GetParam().state);
        return listed.problem;
    }

    // Lines of a run's error output, without the tool's name before each.
    static QStringList ErrorLines(const RunResult& run) {
        QStringList lines = QString::fromUtf8(run.err).split('\n', Qt::SkipEmptyParts);
        for (QString& line : lines) {
            EXPECT_TRUE(line.startsWith("ulvo-flash: ")) << line.toStdString();
            line.remove(0, static_cast<int>(qstrlen("ulvo-flash: ")));
        }
        return lines;
    }

    TempDataHome home;
    PortRowMaker maker;
    std::string skip_;
};

TEST_P(FlashPortRow, StopsTheRunNamedAndIsPassedOverByAll) {
    maker.Make(GetParam(), 5, home.Path());
    const QString problem = QString::fromStdString(ListedProblem());
    if (!skip_.empty()) {
        GTEST_SKIP() << skip_;
    }

    const RunResult named = RunFlashAsUser({"COM5"});
    EXPECT_EQ(named.exit, 2) << named.err.toStdString();
    EXPECT_TRUE(named.out.isEmpty()) << named.out.toStdString();
    EXPECT_EQ(ErrorLines(named), QStringList{problem + " Nothing was sent to any port."});
    EXPECT_FALSE(named.err.contains("Reload")) << named.err.toStdString();

    // With no other port, --all finds none; first it says why it left this one out, unless
    // there is nothing there to leave out.
    const RunResult all = RunFlashAsUser({"--all"});
    EXPECT_EQ(all.exit, 2) << all.err.toStdString();
    EXPECT_TRUE(all.out.isEmpty()) << all.out.toStdString();
    QStringList expected;
    if (GetParam().state != platform::PortState::Missing) {
        expected << problem;
    }
    expected << "no serial port found for --all: connect an adapter, or map one in " +
                    QString::fromStdString(home.PortsDir()) + ".";
    EXPECT_EQ(ErrorLines(all), expected);
    EXPECT_TRUE(ReadRecords(home.RecordsFile()).empty());
}

TEST_P(FlashPortRow, AStationsWorkerGivesTheStationsAdvice) {
    maker.Make(GetParam(), 5, home.Path());
    const std::string problem = ListedProblem(Program::ReloadButton);
    if (!skip_.empty()) {
        GTEST_SKIP() << skip_;
    }
    const RunResult worker = RunFlashAsUser({"--worker", "COM5", "--program", "ulvo-station"});
    EXPECT_EQ(worker.exit, 2) << worker.err.toStdString();
    ASSERT_FALSE(worker.events.empty()) << worker.out.toStdString();
    const QJsonObject& result = worker.events.back();
    EXPECT_EQ(result.value("event").toString(), "result");
    EXPECT_EQ(result.value("reason").toString().toStdString(), problem);
}

INSTANTIATE_TEST_SUITE_P(Rows, FlashPortRow, ::testing::ValuesIn(UnusableRows()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
