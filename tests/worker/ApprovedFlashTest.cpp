// ulvo-flash and its worker keep to the approved images of the station configuration and to
// --expect-sha256: real processes, one ulvo-sim on a pseudo-terminal, configuration files in
// the test's own folders.
#include "image/ApprovedImages.h"
#include "image/ImageLoader.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempConfigHome.h"

#include <QFile>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace flash_test;

const std::string Embedded = ImageLoader::Embedded().sha256;
const std::string Other = "3f2a" + std::string(60, '0');

QByteArray Approved(const std::string& body) {
    return QByteArray::fromStdString("[approved]\n" + body);
}

struct FlashCase {
    const char* name;
    std::optional<QByteArray> system;
    std::optional<QByteArray> user;
    QStringList options;
    int exit;
    // The one line on standard error (a piece of it), for a refusal; the system file's path
    // stands for "{system}".
    std::string refusal;
    // ULVO_SYSTEM_CONFIG_DIR for this row instead of the test's own system folder.
    std::optional<std::string> systemFolder = std::nullopt;
};

void PrintTo(const FlashCase& c, std::ostream* os) {
    *os << c.name;
}

class ApprovedFlash : public SimFixture, public ::testing::WithParamInterface<FlashCase> {
protected:
    void SetUp() override {
        if (const std::string why = TempConfigHome::MachineSystemFile(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    TempConfigHome config_;
};

TEST_P(ApprovedFlash, SendsOnlyWhatMayBeSent) {
    const FlashCase& c = GetParam();
    std::optional<ScopedVariable> folder;
    if (c.systemFolder) {
        folder.emplace(ApprovedImages::SystemFolderVariable, *c.systemFolder);
    }
    if (c.system) {
        ASSERT_TRUE(TempConfigHome::Write(config_.SystemFile(), *c.system));
    }
    if (c.user) {
        ASSERT_TRUE(TempConfigHome::Write(config_.UserFile(), *c.user));
    }
    auto com1 = StartSim(1);
    const RunResult run = RunFlash(c.options + QStringList{"COM1"});
    const QString summary = com1->Stop();
    EXPECT_EQ(run.exit, c.exit) << run.err.toStdString();
    if (c.exit == 0) {
        EXPECT_TRUE(HoldsWholeImage(com1->Flash())) << summary.toStdString();
        EXPECT_EQ(ReadRecords(data_.RecordsFile()).size(), 1u);
        return;
    }
    std::string refusal = c.refusal;
    if (const std::size_t at = refusal.find("{system}"); at != std::string::npos) {
        refusal.replace(at, 8, config_.SystemFile());
    }
    const std::string err = run.err.toStdString();
    EXPECT_EQ(err.rfind("ulvo-flash: ", 0), 0u) << err;
    EXPECT_NE(err.find(refusal), std::string::npos) << err;
    EXPECT_EQ(run.err.count('\n'), 1) << err;
    // Refused before any port was opened: no worker ran, the controller heard nothing.
    EXPECT_TRUE(run.events.empty());
    EXPECT_TRUE(summary.contains("frames: 0 received")) << summary.toStdString();
    EXPECT_TRUE(ReadRecords(data_.RecordsFile()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ApprovedFlash,
    ::testing::Values(
        FlashCase{"AnImageNotListedIsRefusedWithItsHash",
                  Approved(Other + "=Ulvo 5.02\n"),
                  std::nullopt,
                  {},
                  2,
                  "Not an approved image: the built-in image (Ulvo 5.01.002) (sha256 " + Embedded +
                      "). Ask for an approved image."},
        FlashCase{"AListedImageIsSent",
                  Approved("locked=true\n" + Embedded + "=Ulvo 5.01.002\n"),
                  std::nullopt,
                  {"--json"},
                  0,
                  ""},
        FlashCase{"TheUserCannotWidenTheSystemLock",
                  Approved("locked=true\n" + Other + "=x\n"),
                  Approved(Embedded + "=mine\n"),
                  {},
                  2,
                  "Not an approved image: "},
        FlashCase{"ALockWithNothingListedSendsNothing",
                  Approved("locked=true\n"),
                  std::nullopt,
                  {},
                  2,
                  "(sha256 " + Embedded + ")"},
        FlashCase{"ABrokenConfigurationStopsTheRun",
                  Approved("locked=true\nabc=x\n"),
                  std::nullopt,
                  {},
                  2,
                  "{system}: line 3: key approved/abc: not a SHA-256"},
        FlashCase{"ASectionInCapitalsStopsTheRun",
                  QByteArray("[Approved]\nlocked=true\n") +
                      QByteArray::fromStdString(Other + "=x\n"),
                  std::nullopt,
                  {},
                  2,
                  "{system}: line 1: unknown section [Approved]; did you mean [approved]?"},
        FlashCase{"BinaryBytesStopTheRun",
                  QByteArray("\x7F"
                             "ELF\x02\x01\x01\x00\x00\x00\x00",
                             11),
                  std::nullopt,
                  {},
                  2,
                  "{system}: line 1: a control character (0x7F) in a text line"},
        FlashCase{"ARelativeSystemFolderStopsTheRun",
                  std::nullopt,
                  std::nullopt,
                  {},
                  2,
                  "ULVO_SYSTEM_CONFIG_DIR=etc/ulvo is a relative folder",
                  "etc/ulvo"},
        FlashCase{"TheExpectedImageIsSent",
                  std::nullopt,
                  std::nullopt,
                  {"--json", "--expect-sha256", QString::fromStdString(Embedded)},
                  0,
                  ""},
        FlashCase{"AnotherThanTheExpectedImageIsRefused",
                  std::nullopt,
                  std::nullopt,
                  {"--expect-sha256", QString::fromStdString(Other)},
                  2,
                  "Not the expected image: the built-in image (Ulvo 5.01.002) (sha256 " + Embedded +
                      "); --expect-sha256 asks for " + Other + "."},
        FlashCase{"AnExpectationMustBeLowerCaseHex",
                  std::nullopt,
                  std::nullopt,
                  {"--expect-sha256", QString::fromStdString(Embedded).toUpper()},
                  2,
                  "--expect-sha256 needs 64 lower-case hex digits"},
        FlashCase{"AnExpectationMustBeWhole",
                  std::nullopt,
                  std::nullopt,
                  {"--expect-sha256", QString::fromStdString(Embedded.substr(0, 12))},
                  2,
                  "--expect-sha256 needs 64 lower-case hex digits"}),
    [](const auto& info) { return std::string(info.param.name); });

// The worker reads the image itself, so it checks again what it is about to send: against the
// hash its starter checked (the file may have changed since) and against the lock (a worker is
// a command anyone can type).
struct WorkerCase {
    const char* name;
    std::optional<QByteArray> system;
    QStringList options;
    std::string reason;
};

void PrintTo(const WorkerCase& c, std::ostream* os) {
    *os << c.name;
}

class ApprovedWorker : public SimFixture, public ::testing::WithParamInterface<WorkerCase> {
protected:
    void SetUp() override {
        if (const std::string why = TempConfigHome::MachineSystemFile(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    TempConfigHome config_;
};

TEST_P(ApprovedWorker, RefusesBeforeThePortIsOpened) {
    const WorkerCase& c = GetParam();
    if (c.system) {
        ASSERT_TRUE(TempConfigHome::Write(config_.SystemFile(), *c.system));
    }
    auto com1 = StartSim(1);
    const RunResult run = RunFlash(QStringList{"--worker", "COM1"} + c.options);
    const QString summary = com1->Stop();
    EXPECT_EQ(run.exit, 2) << run.err.toStdString();
    ASSERT_EQ(run.events.size(), 1u) << run.out.toStdString();
    const QJsonObject& result = run.events.front();
    EXPECT_EQ(result.value("event").toString(), "result");
    EXPECT_EQ(result.value("outcome").toString(), "set-up");
    EXPECT_NE(result.value("reason").toString().toStdString().find(c.reason), std::string::npos)
        << result.value("reason").toString().toStdString();
    EXPECT_TRUE(summary.contains("frames: 0 received")) << summary.toStdString();
    EXPECT_TRUE(ReadRecords(data_.RecordsFile()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ApprovedWorker,
    ::testing::Values(WorkerCase{"NotTheImageItsStarterChecked",
                                 std::nullopt,
                                 {"--expect-sha256", QString::fromStdString(Other)},
                                 "the built-in image (Ulvo 5.01.002) (sha256 " + Embedded +
                                     ") is not the image that was checked (sha256 " + Other +
                                     "): the file changed after it was opened."},
                      WorkerCase{
                          "NotApprovedThoughItsStarterExpectedIt",
                          Approved("locked=true\n" + Other + "=x\n"),
                          {"--expect-sha256", QString::fromStdString(Embedded)},
                          "Not an approved image: the built-in image (Ulvo 5.01.002) (sha256 " +
                              Embedded + ")."},
                      WorkerCase{"AConfigurationThatDoesNotReadRight",
                                 QByteArray("[aproved]\nlocked=true\n"),
                                 {},
                                 ": line 1: unknown section [aproved]"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
