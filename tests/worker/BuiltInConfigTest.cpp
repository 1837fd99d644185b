// The system-wide station.conf at its built-in path holds whatever a user sets: ulvo-flash, a
// hand-typed worker and the station, each run with a /etc/ulvo/station.conf of the test's own
// (EtcOverlay), against one ulvo-sim.
#include "image/ApprovedImages.h"
#include "image/ImageLoader.h"
#include "tests/support/EtcOverlay.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempConfigHome.h"

#include <QJsonObject>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace flash_test;

// Checks that the configuration at /etc/ulvo/station.conf decides, whatever folder
// ULVO_SYSTEM_CONFIG_DIR names. Each test lays its own file over that path with EtcOverlay, puts a
// more permissive file in the user's folder, and starts the program through the command the
// overlay gives. The table covers ulvo-flash and its worker mode, and a single test at the end
// covers the station. Whether the controller received anything is read from the simulator after
// the run.
const std::string Embedded = ImageLoader::Embedded().sha256;
const std::string Other = "3f2a" + std::string(60, '0');
// Searched for as one piece, so the rows that expect the notice fix its full wording.
const char* const Notice = "ulvo-flash: ULVO_SYSTEM_CONFIG_DIR is passed over: "
                           "/etc/ulvo/station.conf is there, and it is the system-wide station "
                           "configuration.";

QByteArray Approved(const std::string& body) {
    return QByteArray::fromStdString("[approved]\n" + body);
}

// Where the text in "says" is looked for depends on the arguments: with "--worker" in the result
// event's reason, otherwise on standard error. A row with exit 0 leaves it empty, since the test
// returns before using it.
struct BuiltInCase {
    const char* name;
    QByteArray builtIn;
    // ULVO_SYSTEM_CONFIG_DIR: "{own}" for a folder of the user's with an unlocked file that
    // lists the built-in image; nullopt: unset.
    std::optional<std::string> variable;
    QStringList arguments; // before COM1
    int exit;
    // A piece of what ulvo-flash (or the worker's result) says.
    std::string says;
    // Whether ulvo-flash says that it passed over the variable.
    bool notice;
};

void PrintTo(const BuiltInCase& c, std::ostream* os) {
    *os << c.name;
}

// Needs no skip in SetUp as ApprovedFlash has: the overlay supplies the file at the built-in path,
// and the test itself skips where the overlay cannot be used.
class BuiltInConfig : public SimFixture, public ::testing::WithParamInterface<BuiltInCase> {
protected:
    TempConfigHome config_;
};

TEST_P(BuiltInConfig, HoldsWhateverTheVariableSays) {
    const BuiltInCase& c = GetParam();
    // Must outlive the run, so it is a local of the whole test and not of a block.
    const EtcOverlay etc(c.builtIn);
    if (!etc.Usable()) {
        GTEST_SKIP() << etc.Failure();
    }
    // The bait for the "{own}" rows: this file is unlocked and lists the built-in image. If the
    // program read it in place of the built-in one, the image would be approved and the expected
    // refusal would not come.
    ASSERT_TRUE(TempConfigHome::Write(config_.SystemFile(),
                                      Approved("locked=false\n" + Embedded + "=mine\n")));
    std::optional<std::string> folder = c.variable;
    // An empty optional compares unequal to any text, so a row with nullopt passes by here and its
    // variable stays unset.
    if (folder == "{own}") {
        folder =
            QFileInfo(QString::fromStdString(config_.SystemFile())).absolutePath().toStdString();
    }
    ScopedVariable variable(ApprovedImages::SystemFolderVariable, folder);
    auto com1 = StartSim(1);
    // The overlay may change both the program to start and its arguments, so the pair it returns
    // is what gets run. COM1 is added last, after the row's own options.
    const auto [program, arguments] =
        etc.Command(ProgramPath("ulvo-flash"), c.arguments + QStringList{"COM1"});
    const RunResult run = RunProgram(program, arguments, "ulvo-flash (under the overlay)");
    const QString summary = com1->Stop();
    const std::string err = run.err.toStdString();
    EXPECT_EQ(run.exit, c.exit) << err;
    const bool worker = c.arguments.contains("--worker");
    if (c.notice) {
        EXPECT_NE(err.find(Notice), std::string::npos) << err;
    } else {
        // Looks for two words instead of the full Notice, so a notice in slightly different
        // wording is caught as well.
        EXPECT_EQ(err.find("passed over"), std::string::npos) << err;
    }
    if (c.exit == 0) {
        EXPECT_TRUE(HoldsWholeImage(com1->Flash())) << summary.toStdString();
        EXPECT_EQ(ReadRecords(data_.RecordsFile()).size(), 1u);
        return;
    }
    if (worker) {
        // Fatal because the lines below take the first event, which must exist.
        ASSERT_EQ(run.events.size(), 1u) << run.out.toStdString();
        EXPECT_EQ(run.events.front().value("outcome").toString(), "set-up");
        const std::string reason = run.events.front().value("reason").toString().toStdString();
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
    } else {
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_TRUE(run.events.empty());
    }
    EXPECT_TRUE(summary.contains("frames: 0 received")) << summary.toStdString();
    EXPECT_TRUE(ReadRecords(data_.RecordsFile()).empty());
}

// Has to stay below Embedded: objects at namespace scope in one file are initialized in the order
// of their definitions, and this one copies the hash.
const std::string Refused = "Not an approved image: the built-in image (Ulvo 5.01.002) (sha256 " +
                            Embedded + "). Ask for an approved image.";

// The worker row sets the variable yet expects no notice, and so does the broken file's row, where
// the run stops on the file's error. The last row shows that the notice is no error: the listed
// image is still sent and the exit is 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, BuiltInConfig,
    ::testing::Values(BuiltInCase{"TheBuiltInLockHolds",
                                  Approved("locked=true\n" + Other + "=x\n"),
                                  std::nullopt,
                                  {},
                                  2,
                                  Refused,
                                  false},
                      BuiltInCase{"ANonexistentFolderDoesNotLiftIt",
                                  Approved("locked=true\n" + Other + "=x\n"),
                                  "/nonexistent",
                                  {},
                                  2,
                                  Refused,
                                  true},
                      BuiltInCase{"AFolderOfTheUsersOwnDoesNotReplaceIt",
                                  Approved("locked=true\n" + Other + "=x\n"),
                                  "{own}",
                                  {},
                                  2,
                                  Refused,
                                  true},
                      BuiltInCase{"AHandTypedWorkerKeepsIt",
                                  Approved("locked=true\n" + Other + "=x\n"),
                                  "/nonexistent",
                                  {"--worker"},
                                  2,
                                  Refused,
                                  false},
                      BuiltInCase{
                          "ABrokenBuiltInFileStopsTheRun",
                          QByteArray("[Approved]\nlocked=true\n"),
                          "{own}",
                          {},
                          2,
                          "ulvo-flash: /etc/ulvo/station.conf: line 1: unknown section [Approved]",
                          false},
                      BuiltInCase{"AnImageItListsIsSent",
                                  Approved("locked=true\n" + Embedded + "=Ulvo\n"),
                                  "/nonexistent",
                                  {"--json"},
                                  0,
                                  "",
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

using namespace flash_test;

// The station reads the same built-in file: one that does not read right stops it, though the
// variable names a good file of the user's.
TEST_F(SimFixture, TheStationReadsTheBuiltInFileWhateverTheVariable) {
    const EtcOverlay etc(QByteArray("[approved]\nlocked=maybe\n"));
    if (!etc.Usable()) {
        GTEST_SKIP() << etc.Failure();
    }
    TempConfigHome config;
    // A file that reads well in the user's folder: had the station used this one, the error about
    // "maybe" could not appear.
    ASSERT_TRUE(TempConfigHome::Write(config.SystemFile(), Approved("locked=false\n")));
    auto com1 = StartSim(1);
    // With --autostart the station would begin by itself, so the zero frames checked at the end
    // mean that the configuration error came first.
    const auto [program, arguments] =
        etc.Command(ProgramPath("ulvo-station"), {"--kiosk", "--autostart"});
    const RunResult run = RunProgram(program, arguments, "ulvo-station (under the overlay)");
    EXPECT_EQ(run.exit, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("ulvo-station: /etc/ulvo/station.conf: line 2: key "
                                 "approved/locked: \"maybe\" is neither true nor false."))
        << run.err.toStdString();
    EXPECT_TRUE(com1->Stop().contains("frames: 0 received"));
    EXPECT_TRUE(ReadRecords(data_.RecordsFile()).empty());
}

} // namespace
