// ulvo-flash's set-up error and --all over the rows every program's port listing is tested
// with: a port that cannot be used stops the run, or is passed over, in the listing's one
// wording, with the advice that fits the program that shows it (ulvo-flash has no Reload
// button; the station, whose workers it runs, has one); link texts and port arguments that are
// no network address; a port held by another ulvo-flash.
#include "platform/serial/ComPortMap.h"
#include "platform/serial/PortListing.h"
#include "platform/serial/RetryAdvice.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/PortRows.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/Unprivileged.h"

#include <QJsonObject>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

using namespace flash_test;
using Program = platform::RetryAdvice::Program;

// Lines of a run's error output, without the tool's name before each.
QStringList ErrorLines(const RunResult& run) {
    QStringList lines = QString::fromUtf8(run.err).split('\n', Qt::SkipEmptyParts);
    for (QString& line : lines) {
        EXPECT_TRUE(line.startsWith("ulvo-flash: ")) << line.toStdString();
        line.remove(0, static_cast<int>(qstrlen("ulvo-flash: ")));
    }
    return lines;
}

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

    // With no other port, --all finds none; first it says why it left this one out (a dangling
    // link too), unless there is no COM name there to leave out.
    const RunResult all = RunFlashAsUser({"--all"});
    EXPECT_EQ(all.exit, 2) << all.err.toStdString();
    EXPECT_TRUE(all.out.isEmpty()) << all.out.toStdString();
    QStringList expected;
    if (GetParam().kind != PortRowKind::NoName) {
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

namespace {

// A COM name's link text or a port argument meant as a network address that is none: refused
// as an address, saying what is wrong with it, wherever it is written.
struct AddressFault {
    const char* name;
    const char* text;
    const char* fault;
};

void PrintTo(const AddressFault& row, std::ostream* out) {
    *out << row.text;
}

class FlashAddressFault : public ::testing::TestWithParam<AddressFault> {
protected:
    static QString Advice() {
        return "Write tcp://HOST:PORT for a raw serial server port or rfc2217://HOST:PORT for a "
               "telnet one.";
    }

    TempDataHome home;
};

TEST_P(FlashAddressFault, IsRefusedAsAnAddressOnTheCommandLineAndAsALinkText) {
    const AddressFault& row = GetParam();
    const QString text = row.text;
    const QString fault = row.fault;

    const RunResult named = RunFlash({text});
    EXPECT_EQ(named.exit, 2) << named.err.toStdString();
    EXPECT_EQ(ErrorLines(named),
              QStringList{"\"" + text + "\" is not a network address: " + fault + ". " + Advice()});

    MapComName(5, row.text);
    const QString link = QString::fromStdString(platform::ComPortMap::LinkPath(5));
    const QString linkLine = "COM5 (" + link + ") names \"" + text +
                             "\", which is not a network address: " + fault + ". " + Advice();
    const RunResult com = RunFlash({"COM5"});
    EXPECT_EQ(com.exit, 2) << com.err.toStdString();
    EXPECT_EQ(ErrorLines(com), QStringList{linkLine + " Nothing was sent to any port."});

    const RunResult all = RunFlash({"--all"});
    EXPECT_EQ(all.exit, 2) << all.err.toStdString();
    EXPECT_EQ(ErrorLines(all),
              (QStringList{linkLine, "no serial port found for --all: connect an adapter, or map "
                                     "one in " +
                                         QString::fromStdString(home.PortsDir()) + "."}));
    EXPECT_TRUE(ReadRecords(home.RecordsFile()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FlashAddressFault,
    ::testing::Values(
        AddressFault{"OneSlash", "rfc2217:/host:3001", "rfc2217 is not followed by \"://\""},
        AddressFault{"NoColon", "tcp//h:1", "tcp is not followed by \"://\""},
        AddressFault{"NoPort", "rfc2217://host", "no port number after the host"},
        AddressFault{"PortZero", "tcp://h:0",
                     "port 0 is out of range: a port number is 1 to 65535"},
        AddressFault{"Port65536", "tcp://h:65536",
                     "port 65536 is out of range: a port number is 1 to 65535"},
        AddressFault{"Port99999", "rfc2217://h:99999",
                     "port 99999 is out of range: a port number is 1 to 65535"},
        AddressFault{"OtherScheme", "udp://h:1", "\"udp\" is not a scheme the programs know"}),
    [](const auto& info) { return std::string(info.param.name); });

// A COM name above the listing is one --all leaves out too, and it says so.
TEST(FlashAll, NamesTheComNamesAboveTheListing) {
    const TempDataHome home;
    PtyPair pty;
    pty.MapAs(17);
    const RunResult all = RunFlash({"--all"});
    EXPECT_EQ(all.exit, 2) << all.err.toStdString();
    const QString ports = QString::fromStdString(home.PortsDir());
    EXPECT_EQ(QString::fromUtf8(all.err),
              "ulvo-flash: COM17 (" + ports +
                  "/COM17) is left out: --all takes COM1 to COM16; name COM17 on the command "
                  "line to use it.\n"
                  "ulvo-flash: no serial port found for --all: connect an adapter, or map one in " +
                  ports + ".\n");
}

// The port-in-use line names the ulvo-flash whose worker holds the controller's line, not the
// controller, which keeps the device end of its pseudo-terminal open too.
class FlashHeldPort : public SimFixture {};

TEST_F(FlashHeldPort, NamesTheUlvoFlashWorkerThatHoldsItNotTheController) {
    // Slow block writes keep the first download under way while the second one starts.
    auto com1 = StartSim(1, {"--write-ms", "20"});
    LiveFlash first({"COM1"});
    ASSERT_TRUE(first.WaitForEvent(
        [](const QJsonObject& e) {
            return e.value("event").toString() == "progress" && e.value("bytes").toInteger() > 0;
        },
        "the first download's first bytes"));
    const std::vector<qint64> workers = WorkerIds(data_.Path());
    ASSERT_EQ(workers.size(), 1u);

    const RunResult second = RunFlashAsUser({"COM1"});
    first.Signal(SIGINT);
    first.Finish();
    EXPECT_EQ(second.exit, 2) << second.err.toStdString();
    EXPECT_EQ(second.err.count('\n'), 1) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(") is in use by ulvo-flash (process " +
                                    QByteArray::number(workers.front()) +
                                    "): close it and try again."))
        << second.err.toStdString();
    EXPECT_FALSE(second.err.contains("ulvo-sim")) << second.err.toStdString();
}

} // namespace
