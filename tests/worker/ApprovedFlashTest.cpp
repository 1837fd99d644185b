// ulvo-flash and its worker keep to the approved images of the station configuration and to
// --expect-sha256: real processes, one ulvo-sim on a pseudo-terminal, configuration files in
// the test's own folders.
#include "image/ApprovedImages.h"
#include "image/ImageLoader.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempConfigHome.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace flash_test;

// Starts the real flash program against one simulated controller and checks which images it agrees
// to send. In the two table-driven suites a row may write configuration files, the simulator is
// put on COM1, the program runs to its end, and the simulator is then stopped for its summary. The
// first suite starts the program as a user does, the second calls its worker mode directly. The
// last fixture makes a small HEX file and follows its hash from printing to sending. In both
// suites a refusal has to show in the exit code and the message, in zero frames at the simulator
// and in an empty records file.
const std::string Embedded = ImageLoader::Embedded().sha256;
// Four digits and sixty zeros make 64, the length of a whole SHA-256, so a row that uses this gets
// past the check of the hash's form and reaches the comparison with the image.
const std::string Other = "3f2a" + std::string(60, '0');

QByteArray Approved(const std::string& body) {
    return QByteArray::fromStdString("[approved]\n" + body);
}

// A nullopt file is not written at all, which differs from writing an empty one. The exit field
// also picks the checks: with 0 the refusal text is not looked at and can stay empty, while a
// refusing row must fill it, because a search for an empty string succeeds in any output.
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

// GoogleTest finds this through the argument's namespace, so it must stay beside the struct.
// Without it a failing row would be shown as raw bytes instead of its name.
void PrintTo(const FlashCase& c, std::ostream* os) {
    *os << c.name;
}

class ApprovedFlash : public SimFixture, public ::testing::WithParamInterface<FlashCase> {
protected:
    // The text returned is the reason for skipping, and an empty one lets the row go on.
    // GTEST_SKIP in SetUp keeps the test body from running as well.
    void SetUp() override {
        if (const std::string why = TempConfigHome::MachineSystemFile(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    TempConfigHome config_;
};

TEST_P(ApprovedFlash, SendsOnlyWhatMayBeSent) {
    const FlashCase& c = GetParam();
    // Declared out here so that the variable stays set until the test ends. An object made inside
    // the if block would be gone before the program starts.
    std::optional<ScopedVariable> folder;
    if (c.systemFolder) {
        folder.emplace(ApprovedImages::SystemFolderVariable, *c.systemFolder);
    }
    if (c.system) {
        // Fatal on purpose: if the file could not be written, the run would be judged against a
        // configuration that is not there.
        ASSERT_TRUE(TempConfigHome::Write(config_.SystemFile(), *c.system));
    }
    if (c.user) {
        ASSERT_TRUE(TempConfigHome::Write(config_.UserFile(), *c.user));
    }
    // The simulator is up before the program starts, also in rows that expect a refusal, so "0
    // received" means that a reachable controller was left alone.
    auto com1 = StartSim(1);
    const RunResult run = RunFlash(c.options + QStringList{"COM1"});
    // Stopped after the run has ended, so the summary covers all of it. The flash contents are
    // read from the same object further down.
    const QString summary = com1->Stop();
    EXPECT_EQ(run.exit, c.exit) << run.err.toStdString();
    // The branch follows the exit the row expects, not the one that came back. A refusing row that
    // wrongly ends with 0 therefore still goes through the refusal checks below.
    if (c.exit == 0) {
        EXPECT_TRUE(HoldsWholeImage(com1->Flash())) << summary.toStdString();
        EXPECT_EQ(ReadRecords(data_.RecordsFile()).size(), 1u);
        return;
    }
    std::string refusal = c.refusal;
    // The path is known once config_ exists, which is later than the table of rows, hence the mark
    // in the text. The 8 is the length of "{system}"; a row without the mark keeps its text
    // unchanged, and a second mark in one text would not be replaced.
    if (const std::size_t at = refusal.find("{system}"); at != std::string::npos) {
        refusal.replace(at, 8, config_.SystemFile());
    }
    const std::string err = run.err.toStdString();
    // With start position 0, rfind can match at the very beginning and nowhere else, so this is a
    // test for a prefix.
    EXPECT_EQ(err.rfind("ulvo-flash: ", 0), 0u) << err;
    EXPECT_NE(err.find(refusal), std::string::npos) << err;
    // One newline means one line: a second message after the expected one would fail here, though
    // the search above had found its piece.
    EXPECT_EQ(run.err.count('\n'), 1) << err;
    // Refused before any port was opened: no worker ran, the controller heard nothing.
    EXPECT_TRUE(run.events.empty());
    // The count directly follows "frames: ", so ten frames would read "frames: 10 received" and
    // not match.
    EXPECT_TRUE(summary.contains("frames: 0 received")) << summary.toStdString();
    EXPECT_TRUE(ReadRecords(data_.RecordsFile()).empty());
}

// The name function makes each row's name the last part of its test name, so names must be unique
// and hold just letters, digits and underscores. The first row has no "locked" line: a list by
// itself already refuses what it does not name. In the binary row the literal is split after
// "\x7F" because the E of "ELF" would be read as another hex digit, and the length 11 keeps the
// four zero bytes at the end, which would otherwise cut the array short.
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
        FlashCase{"AnExpectationInUpperCaseIsTaken",
                  std::nullopt,
                  std::nullopt,
                  {"--expect-sha256", QString::fromStdString(Embedded).toUpper()},
                  0,
                  ""},
        // What "$(sha256sum FILE)" and "$(ulvo-flash --image-sha256 FILE)" give.
        FlashCase{"ALineAsSha256sumPrintsItIsTaken",
                  std::nullopt,
                  std::nullopt,
                  {"--expect-sha256", QString::fromStdString(Embedded + "  firmware.bin")},
                  0,
                  ""},
        FlashCase{"ABinaryModeLineIsTaken",
                  std::nullopt,
                  std::nullopt,
                  {"--expect-sha256", QString::fromStdString(" " + Embedded + " *fw 2.bin\n")},
                  0,
                  ""},
        FlashCase{"AnotherImagesLineIsRefused",
                  std::nullopt,
                  std::nullopt,
                  {"--expect-sha256", QString::fromStdString(Other + "  other.bin")},
                  2,
                  "; --expect-sha256 asks for " + Other + "."},
        FlashCase{"AnExpectationMustBeWhole",
                  std::nullopt,
                  std::nullopt,
                  {"--expect-sha256", QString::fromStdString(Embedded.substr(0, 12))},
                  2,
                  "--expect-sha256 needs the image's SHA-256: 64 hex digits, or a line as "
                  "sha256sum prints it, not \"" +
                      Embedded.substr(0, 12) + "\"."},
        FlashCase{"AHashRunOnIsRefused",
                  std::nullopt,
                  std::nullopt,
                  {"--expect-sha256", QString::fromStdString(Embedded + "0")},
                  2,
                  "--expect-sha256 needs the image's SHA-256"},
        FlashCase{
            "TwoLinesAreRefused",
            std::nullopt,
            std::nullopt,
            {"--expect-sha256", QString::fromStdString(Embedded + "  a.bin\n" + Other + "  b.bin")},
            2,
            "--expect-sha256 takes one hash, not several lines"}),
    [](const auto& info) { return std::string(info.param.name); });

// The worker reads the image itself, so it checks again what it is about to send: against the
// hash its starter checked (the file may have changed since) and against the lock (a worker is
// a command anyone can type).
struct WorkerCase {
    const char* name;
    std::optional<QByteArray> system;
    // These follow "--worker COM1", whereas the rows of ApprovedFlash put their options before the
    // port.
    QStringList options;
    // A piece of the reason in the worker's result event. There is no exit field, since the test
    // expects 2 for every row.
    std::string reason;
};

void PrintTo(const WorkerCase& c, std::ostream* os) {
    *os << c.name;
}

// Has the same skip condition as ApprovedFlash, because its rows too depend on the file at
// config_'s system path being the one that is read.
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
    // Fatal because front() on an empty list is undefined. The exact count also shows that the
    // refusal came as the single event, with no progress reported before it.
    ASSERT_EQ(run.events.size(), 1u) << run.out.toStdString();
    const QJsonObject& result = run.events.front();
    EXPECT_EQ(result.value("event").toString(), "result");
    // A worker tells its starter about the refusal in this event, so the text is looked for here
    // and not on standard error as in ApprovedFlash.
    EXPECT_EQ(result.value("outcome").toString(), "set-up");
    EXPECT_NE(result.value("reason").toString().toStdString().find(c.reason), std::string::npos)
        << result.value("reason").toString().toStdString();
    EXPECT_TRUE(summary.contains("frames: 0 received")) << summary.toStdString();
    EXPECT_TRUE(ReadRecords(data_.RecordsFile()).empty());
}

// The rows separate the two checks. The first has no system file, so the differing hash alone must
// refuse. In the second the expected hash does match, so the refusal can come from the lock alone:
// a matching hash does not stand in for approval. The third reason starts at the colon after the
// file's path, which spares the row from knowing that path.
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

namespace {

// An Intel HEX file: its image is the whole flash it fills, so its image's hash is not the hash
// of its text, and a user holding sha256sum's line for it is told which is which.
class ImageHashOfAFile : public SimFixture {
protected:
    void SetUp() override {
        if (const std::string why = TempConfigHome::MachineSystemFile(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        QFile file(hexFile_);
        // A fatal failure in SetUp also keeps the test body from running, so no test works with a
        // file that was not made.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first record puts 4 bytes at address 0x0010. Its checksum brings the sum of all its
        // bytes to zero in the low byte: 04+00+10+00+DE+AD+BE+EF is 0x34C, and 0x4C+0xB4 is 0x100.
        // Changing a data byte means working out B4 again. The second record ends the file.
        file.write(":04001000DEADBEEFB4\n:00000001FF\n");
        // Closing writes out what is still buffered, so the reading below and the loader see the
        // whole file.
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Taken over the file's bytes as they are on disk, which is what sha256sum hashes.
        textSha256_ = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                          .toHex()
                          .toStdString();
        imageSha256_ = ImageLoader::FromFile(hexFile_.toStdString()).sha256;
    }

    TempConfigHome config_;
    // Uses folder_ of the base class in an initializer, which works because bases are constructed
    // before the members of a derived class.
    QString hexFile_ = folder_.filePath("fw.hex");
    std::string textSha256_;
    std::string imageSha256_;
};

TEST_F(ImageHashOfAFile, IsPrintedAsSha256sumPrintsAHashAndIsTheOneThatIsSent) {
    // The premise of the test: if both hashes were equal, it could not tell which of them is
    // printed and sent.
    ASSERT_NE(imageSha256_, textSha256_);
    const RunResult hashed = RunFlash({"--image-sha256", hexFile_});
    EXPECT_EQ(hashed.exit, 0) << hashed.err.toStdString();
    EXPECT_TRUE(hashed.err.isEmpty()) << hashed.err.toStdString();
    EXPECT_EQ(hashed.out.toStdString(), imageSha256_ + "  " + hexFile_.toStdString() + "\n");

    // The line as it is, the way a script hands it on.
    auto com1 = StartSim(1);
    // The output goes in uncut, with the two spaces, the path and the final newline, so the option
    // has to accept exactly what --image-sha256 prints.
    const RunResult sent =
        RunFlash({"--image", hexFile_, "--expect-sha256", QString::fromUtf8(hashed.out), "COM1"});
    com1->Stop();
    EXPECT_EQ(sent.exit, 0) << sent.err.toStdString();
    // The record carries the hash of the image that was sent, which ties the printed hash to the
    // download itself and not just to the check before it.
    EXPECT_EQ(ReadRecords(data_.RecordsFile()).at(0).value("image_sha256").toString().toStdString(),
              imageSha256_);
}

TEST_F(ImageHashOfAFile, GivenAsTheHashOfTheFilesTextIsRefusedSayingSo) {
    auto com1 = StartSim(1);
    const RunResult run = RunFlash({"--image", hexFile_, "--expect-sha256",
                                    QString::fromStdString(textSha256_ + "  ") + hexFile_, "COM1"});
    const QString summary = com1->Stop();
    EXPECT_EQ(run.exit, 2);
    // Compared as a whole, so the advice, both hashes and the closing sentence are all fixed by
    // this test.
    EXPECT_EQ(run.err.toStdString(),
              "ulvo-flash: Not the expected image: --expect-sha256 asks for " + textSha256_ +
                  ", which is the hash of the file's text; the image's is " + imageSha256_ +
                  ": ulvo-flash --image-sha256 " + hexFile_.toStdString() +
                  ". Nothing was sent to any port.\n");
    EXPECT_TRUE(summary.contains("frames: 0 received")) << summary.toStdString();
}

TEST_F(ImageHashOfAFile, OfAFileThatIsNoImageIsAnErrorOnItsLine) {
    const QString missing = folder_.filePath("missing.hex");
    // The good file comes first and the missing one second: the first line must still be printed,
    // and the run must still end with 2.
    const RunResult run = RunFlash({"--image-sha256", hexFile_, "--image-sha256", missing});
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out.toStdString(), imageSha256_ + "  " + hexFile_.toStdString() + "\n");
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("ulvo-flash: " + missing.toUtf8() + ": "))
        << run.err.toStdString();

    // The HEX file is the one that was hashed without trouble above, so the added port alone
    // causes the refusal, and it has to come before any hash is printed.
    const RunResult withPort = RunFlash({"--image-sha256", hexFile_, "COM1"});
    EXPECT_EQ(withPort.exit, 2);
    EXPECT_TRUE(withPort.out.isEmpty());
    EXPECT_TRUE(withPort.err.contains("--image-sha256 takes image files only"))
        << withPort.err.toStdString();
}

} // namespace
