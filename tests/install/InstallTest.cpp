// The installed layout: `cmake --install` puts the build into a temporary prefix once, then the
// installed programs run from there, far from the build folder, with a data home of their own.
#include "tests/support/PumpUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace {

// A safety net against a hung program, not a time limit on it.
constexpr int ProcessBoundMs = HangCeilingMs;

// exit is -1 for a program that crashed. Exit codes on this platform run from 0 to 255, so -1
// cannot be mistaken for one the program chose.
struct ProcessRun {
    int exit = -1;
    std::string out;
    std::string err;
};

// googletest calls SetUpTestSuite once per suite, and each fixture derived from this one is a
// suite of its own with its own install. Tests within a suite share that installed tree, so a test
// that adds or moves a file in it has to undo that. home_ belongs to the fixture object, which is
// made anew for each test, so settings and records do not carry over.
class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(prefix_->isValid());
        QProcess install;
        // Merged, so that readAll() below returns cmake's errors together with its normal output.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(ULVO_CMAKE_COMMAND,
                      {"--install", ULVO_BUILD_DIR, "--prefix", prefix_->path()});
        // waitForFinished also returns false when cmake could not be started.
        ASSERT_TRUE(install.waitForFinished(ProcessBoundMs)) << "cmake --install did not end";
        // Stored before the exit checks, because they print it and so does SetUp later.
        installLog_ = install.readAll().toStdString();
        // The exit status comes first: the exit code means nothing after a crash.
        ASSERT_EQ(install.exitStatus(), QProcess::NormalExit) << installLog_;
        ASSERT_EQ(install.exitCode(), 0) << installLog_;
    }
    // Destroying the QTemporaryDir deletes the installed tree. Without the reset it would stay
    // until the static is destroyed at program exit.
    static void TearDownTestSuite() { prefix_.reset(); }

    void SetUp() override {
        // The pointer is tested before isValid(), which must not be called through a null prefix_.
        ASSERT_TRUE(prefix_ && prefix_->isValid()) << "the install failed:\n" << installLog_;
        ASSERT_TRUE(home_.isValid());
    }

    static QString Installed(const QString& relative) { return prefix_->path() + "/" + relative; }
    // ULVO_BINDIR is a string literal relative to the prefix. The compiler joins it with "/"
    // before the QString is added, which is why no plus sign stands between them.
    static QString Program(const QString& name) { return Installed(ULVO_BINDIR "/" + name); }

    // Runs an installed program with the test's own data and state homes.
    ProcessRun RunInstalled(const QString& program, const QStringList& arguments) {
        QProcess process;
        // The copy keeps PATH and the rest of the caller's environment, and only the two homes are
        // replaced. Without them the program would work on the settings of whoever runs the tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home_.filePath("data"));
        env.insert("XDG_STATE_HOME", home_.filePath("state"));
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        // An EXPECT, because ASSERT cannot be used in a function that returns a value. The failure
        // is recorded and the caller still gets whatever output was collected.
        EXPECT_TRUE(process.waitForFinished(ProcessBoundMs)) << program.toStdString();
        ProcessRun run;
        // A program ended by a signal gives CrashExit and so -1, which no caller's check for 0 or
        // 1 accepts.
        run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput().toStdString();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }

    // Static, because SetUpTestSuite fills them before a fixture object exists.
    static std::unique_ptr<QTemporaryDir> prefix_;
    static std::string installLog_;
    QTemporaryDir home_;
};

std::unique_ptr<QTemporaryDir> InstallTest::prefix_;
std::string InstallTest::installLog_;

// What the install puts where: a row per file, with the mode it must have.
struct Placed {
    // Becomes the last part of the test's name, so it has to be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    QString path;
    // Compared with the permission bits and the set-user, set-group and sticky bits, so a stray
    // special bit fails the row as well.
    mode_t mode;
};

// googletest finds this by argument lookup when it prints a parameter. Without it the raw bytes
// would be printed, pointers included, and the text would differ from run to run.
void PrintTo(const Placed& placed, std::ostream* out) {
    *out << placed.name;
}

class InstalledFiles : public InstallTest, public ::testing::WithParamInterface<Placed> {};

TEST_P(InstalledFiles, ArePlacedWithTheirMode) {
    const QString path = Installed(GetParam().path);
    // The word struct is needed here, because stat is also the name of the function called below.
    struct stat info {};
    // Fatal, since the checks below would otherwise read the zeroed struct. stat follows symbolic
    // links, so they describe the target of a link.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0)
        << path.toStdString() << " is missing";
    EXPECT_TRUE(S_ISREG(info.st_mode)) << path.toStdString();
    // st_mode also holds the file type. For a program, 0100755 & 07777 gives 0755, while a
    // set-user program would give 04755 and fail.
    EXPECT_EQ(info.st_mode & 07777, GetParam().mode) << path.toStdString();
    EXPECT_GT(info.st_size, 0) << path.toStdString();
}

const mode_t ProgramMode = 0755;
// Used for the shared library too, as loading it takes read permission and no execute bit.
const mode_t DataMode = 0644;

// The QString is built first because two char pointers cannot be added. The same holds for the
// helpers below.
Placed ProgramFile(const char* name, const char* program) {
    return {name, QString(ULVO_BINDIR "/") + program, ProgramMode};
}

Placed DataFile(const char* name, const QString& path) {
    return {name, path, DataMode};
}

// For example, "ulvo-sim" becomes ULVO_MANDIR/man1/ulvo-sim.1.gz.
Placed ManualPage(const char* name, const char* program) {
    return DataFile(name, QString(ULVO_MANDIR "/man1/") + program + ".1.gz");
}

Placed AppIcon(const char* name, const char* size) {
    return DataFile(name,
                    QString(ULVO_DATADIR "/icons/hicolor/") + size + "/apps/ulvo-bootloader.png");
}

// Each row runs as its own test, such as Layout/InstalledFiles.ArePlacedWithTheirMode/Window, so
// one missing file does not hide the others. A newly installed file is checked only once it has a
// row here.
INSTANTIATE_TEST_SUITE_P(
    Layout, InstalledFiles,
    ::testing::Values(
        ProgramFile("Window", "UlvoBootLoader"), ProgramFile("Station", "ulvo-station"),
        ProgramFile("Flasher", "ulvo-flash"), ProgramFile("Simulator", "ulvo-sim"),
        ProgramFile("RegistryTool", "ulvo-reg"), ProgramFile("LineTool", "ulvo-line"),
        DataFile("TimerLibrary", ULVO_PRIVATELIBDIR "/libPulsix.so"),
        DataFile("DesktopEntry", ULVO_DATADIR "/applications/org.ulvo.bootloader.desktop"),
        DataFile("Metainfo", ULVO_DATADIR "/metainfo/org.ulvo.bootloader.metainfo.xml"),
        DataFile("StationDesktopEntry", ULVO_DATADIR "/applications/org.ulvo.station.desktop"),
        DataFile("StationMetainfo", ULVO_DATADIR "/metainfo/org.ulvo.station.metainfo.xml"),
        AppIcon("Icon16", "16x16"), AppIcon("Icon48", "48x48"), AppIcon("Icon256", "256x256"),
        ManualPage("SimManual", "ulvo-sim"), ManualPage("RegManual", "ulvo-reg"),
        ManualPage("WindowManual", "UlvoBootLoader"), ManualPage("StationManual", "ulvo-station"),
        ManualPage("FlasherManual", "ulvo-flash"), ManualPage("LineManual", "ulvo-line"),
        DataFile("Copyright", ULVO_DOCDIR "/copyright"),
        DataFile("Changelog", ULVO_DOCDIR "/changelog.Debian.gz")),
    [](const auto& info) { return std::string(info.param.name); });

// The timer library is private: nowhere on the library path, and not beside the programs, so
// only the installed-layout lookup can find it.
TEST_F(InstallTest, TimerLibraryIsOnlyInThePrivateFolder) {
    EXPECT_FALSE(QFile::exists(Program("libPulsix.so")));
    EXPECT_FALSE(QFile::exists(Installed("lib/libPulsix.so")));
    // The pattern has a star at both ends, so a versioned name such as libPulsix.so.1 is caught
    // too.
    EXPECT_TRUE(
        QDir(Installed(ULVO_BINDIR)).entryList(QStringList{"*.so*"}, QDir::Files).isEmpty());
}

// A program in the installed bin/ folder creates the timer component from the private folder.
TEST_F(InstallTest, ComponentLookupFindsThePrivateLibrary) {
    const QString probe = Program("component_probe");
    // QFile::copy keeps the permissions, so the copy can be run. It refuses to overwrite, so a
    // probe left behind by one test would make the next copy fail.
    ASSERT_TRUE(QFile::copy(ULVO_COMPONENT_PROBE, probe));
    const ProcessRun run = RunInstalled(probe, {});
    // Removed before the assertions, because a failing ASSERT leaves the function at once and the
    // prefix is shared.
    QFile::remove(probe);
    ASSERT_EQ(run.exit, 0) << run.err;
    const QString expected =
        QFileInfo(Installed(ULVO_PRIVATELIBDIR "/libPulsix.so")).canonicalFilePath();
    // Both sides are made canonical, since the loader may report the path through a symbolic link
    // or with ".." in it. trimmed() drops the newline the probe prints after the path.
    EXPECT_EQ(QFileInfo(QString::fromStdString(run.out).trimmed()).canonicalFilePath(), expected)
        << run.out;
}

// Without the library the error names every place tried, the installed one included.
TEST_F(InstallTest, MissingLibraryErrorNamesThePrivateFolder) {
    const QString library = Installed(ULVO_PRIVATELIBDIR "/libPulsix.so");
    const QString aside = library + ".aside";
    const QString probe = Program("component_probe");
    // A rename inside the same folder hides the library from the lookup and is undone with a
    // second rename.
    ASSERT_TRUE(QFile::rename(library, aside));
    ASSERT_TRUE(QFile::copy(ULVO_COMPONENT_PROBE, probe));
    const ProcessRun run = RunInstalled(probe, {});
    QFile::remove(probe);
    // Put back before the results are judged, so that a failed expectation below does not leave
    // the shared prefix without its library.
    ASSERT_TRUE(QFile::rename(aside, library));
    // The probe returns 1 only from its RunTimeError handler. A crash would show as -1, so this
    // tells a reported error from a broken program.
    EXPECT_EQ(run.exit, 1);
    const std::string binDir = QFileInfo(Installed(ULVO_BINDIR)).canonicalFilePath().toStdString();
    const std::string libDir =
        QFileInfo(Installed(ULVO_PRIVATELIBDIR)).canonicalFilePath().toStdString();
    // The folder of the program itself is expected among the places tried, besides the private
    // one.
    EXPECT_NE(run.err.find(binDir + "/libPulsix.so"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(libDir + "/libPulsix.so"), std::string::npos) << run.err;
}

// Desktop entries and metainfo as menus and software centres read them: each validator passes
// every installed file without a remark.
struct Validator {
    const char* name;
    // A bare name, looked up on PATH: the validators belong to the machine, not to the install.
    const char* program;
    // Placed before the file name on the command line.
    QStringList options;
    QString folder;
    QString pattern;
};

void PrintTo(const Validator& validator, std::ostream* out) {
    *out << validator.name;
}

class InstalledDesktopFiles : public InstallTest,
                              public ::testing::WithParamInterface<Validator> {};

TEST_P(InstalledDesktopFiles, PassTheirValidator) {
    const Validator& v = GetParam();
    const QString validator = QStandardPaths::findExecutable(v.program);
    // A missing validator fails the test and does not skip it, so the check cannot drop out
    // unnoticed.
    ASSERT_FALSE(validator.isEmpty())
        << v.program << " is not installed (scripts/setup installs it)";
    const QDir folder(Installed(v.folder));
    const QStringList files = folder.entryList(QStringList{v.pattern}, QDir::Files);
    // With an empty list the loop below would run no check and the test would pass.
    ASSERT_FALSE(files.isEmpty()) << "nothing installed in " << folder.path().toStdString();
    for (const QString& file : files) {
        const ProcessRun run =
            RunInstalled(validator, v.options + QStringList{folder.filePath(file)});
        EXPECT_EQ(run.exit, 0) << file.toStdString() << ":\n" << run.out << run.err;
        // program is a char pointer, so it is wrapped in a string to compare the text and not the
        // address. For the other validator the exit code alone decides.
        if (std::string(v.program) == "desktop-file-validate") {
            // It reports hints and warnings on its output and still ends with 0.
            EXPECT_EQ(run.out + run.err, "") << file.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Validators, InstalledDesktopFiles,
                         ::testing::Values(Validator{"DesktopEntries",
                                                     "desktop-file-validate",
                                                     {},
                                                     ULVO_DATADIR "/applications",
                                                     "*.desktop"},
                                           Validator{"Metainfo",
                                                     "appstreamcli",
                                                     {"validate", "--no-net", "--pedantic"},
                                                     ULVO_DATADIR "/metainfo",
                                                     "*.metainfo.xml"}),
                         [](const auto& info) { return std::string(info.param.name); });

// help2man reads the first line of --version as "<program> <version>".
class InstalledVersion : public InstallTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(InstalledVersion, FirstLineNamesProgramAndVersion) {
    const ProcessRun run = RunInstalled(Program(GetParam()), {"--version"});
    EXPECT_EQ(run.exit, 0) << run.err;
    // The whole output is compared, so an extra line or a missing newline fails as well.
    EXPECT_EQ(run.out, std::string(GetParam()) + " " ULVO_VERSION "\n");
}

INSTANTIATE_TEST_SUITE_P(ConsolePrograms, InstalledVersion,
                         ::testing::Values("ulvo-flash", "ulvo-sim", "ulvo-reg", "ulvo-station",
                                           "ulvo-line"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // Test names may not hold a dash, so "ulvo-flash" becomes
                             // "ulvoflash". A name without a dash would make find return npos and
                             // erase throw, so one added above needs its dash.
                             name.erase(name.find('-'), 1);
                             return name;
                         });

// The installed flasher downloads the embedded image to the installed simulator: programs,
// the worker process beside the flasher and the private timer library, all from the prefix.
TEST_F(InstallTest, InstalledFlasherCompletesADownloadToTheInstalledSimulator) {
    // Started by hand and not through RunInstalled, which waits for the program to end: the
    // simulator has to run while the flasher does. Its environment names the same two homes,
    // because the COM1 link it makes in the data home is how the two programs meet.
    QProcess simulator;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home_.filePath("data"));
    env.insert("XDG_STATE_HOME", home_.filePath("state"));
    simulator.setProcessEnvironment(env);
    const QString flashOut = home_.filePath("flash.bin");
    simulator.start(Program("ulvo-sim"), {"--port", "COM1", "--baud", "0", "--erase-ms", "0",
                                          "--exit-after-complete", "--flash-out", flashOut});
    const QString comName = home_.filePath("data/ulvo/ports/COM1");
    // The link shows that the port is mapped. A flasher started before that could find no COM1. A
    // new QFileInfo is made on each try, so no cached answer is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(comName).isSymLink(); }, ProcessBoundMs))
        << "ulvo-sim did not map COM1: " << simulator.readAllStandardError().toStdString();

    const ProcessRun flash = RunInstalled(Program("ulvo-flash"), {"COM1"});
    EXPECT_EQ(flash.exit, 0) << flash.out << flash.err;
    // The simulator is expected to end by itself after the download. If it hangs it is killed, so
    // that the summary can still be read and printed.
    if (!simulator.waitForFinished(ProcessBoundMs)) {
        simulator.kill();
        simulator.waitForFinished();
    }
    const std::string summary = simulator.readAllStandardOutput().toStdString();
    EXPECT_NE(summary.find("1 download complete, last ok"), std::string::npos) << summary;

    QFile written(flashOut);
    QFile image(ULVO_FIRMWARE_IMAGE);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << summary;
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    const QByteArray flashBytes = written.readAll();
    const QByteArray imageBytes = image.readAll();
    // The download sends the image from index 8 to 0xBFFF and from 0x10000 to 0x7FFFE.
    for (const auto& [from, to] : {std::pair{0x8, 0xC000}, std::pair{0x10000, 0x7FFFF}}) {
        // The upper bound is exclusive: 0xC000 - 0x8 is 49144 bytes and 0x7FFFF - 0x10000 is
        // 458751 bytes, with 0x7FFFE as the last index. EXPECT_TRUE on the comparison keeps a
        // mismatch from printing both blocks.
        EXPECT_TRUE(flashBytes.mid(from, to - from) == imageBytes.mid(from, to - from))
            << "the controller's flash differs from the image between " << from << " and " << to;
    }
}

// The installed settings tool works on the user's store: a value set is read back.
TEST_F(InstallTest, InstalledRegistryToolKeepsASetting) {
    // The program receives single backslashes; they are doubled only for C++, and no shell takes
    // part.
    const QString key = "HKLM\\Software\\UlvoBootloader";
    const ProcessRun add =
        RunInstalled(Program("ulvo-reg"), {"add", key, "-v", "CommPort", "-d", "COM7"});
    ASSERT_EQ(add.exit, 0) << add.err;
    // A second process, so the value has to come from the stored file and not from memory.
    const ProcessRun query = RunInstalled(Program("ulvo-reg"), {"query", key, "-v", "CommPort"});
    EXPECT_EQ(query.exit, 0) << query.err;
    EXPECT_NE(query.out.find("COM7"), std::string::npos) << query.out;
    // The store lies under the test's own data home, which shows that XDG_DATA_HOME was followed.
    EXPECT_TRUE(QFile::exists(home_.filePath("data/ulvo/registry.db")));
}

} // namespace
