// The records file: whole lines from parallel writers, rotation at its size limit that keeps
// every record, private folders, a failure that names the file and its cause, and a record that
// says what was sent where.
#include "records/DownloadRecordLog.h"
#include "platform/error/RunTimeError.h"
#include "records/DownloadRecord.h"
#include "records/RecordKeeping.h"
#include "tests/records/InChildren.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Rotation itself, with the moved-aside files left plain (compression is tested on its own).
const RecordKeeping KeptPlain{false, std::chrono::days(0)};

DownloadRecord Sample(const std::string& port, bool ok) {
    DownloadRecord record;
    record.program = "ulvo-flash";
    record.port = port;
    record.device = "/dev/ttyUSB0";
    record.device_id = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    record.slot = "pci-0000:00:14.0-usb-0:1.2:1.0-port0";
    record.unit = "SN-0042";
    record.image_label = "Ulvo 5.01.002";
    record.image_source = "embedded";
    record.image_sha256 = std::string(64, 'a');
    record.image_size = 524288;
    record.started = QDateTime::currentDateTime();
    record.ended = record.started.addSecs(281);
    record.ok = ok;
    record.reason = ok ? "" : "Firmware write operation failed. (Timeout waiting for response)";
    record.resends = 2;
    record.timeouts = 3;
    return record;
}

QList<QByteArray> Lines(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray all = file.readAll();
    EXPECT_TRUE(all.isEmpty() || all.endsWith('\n')) << "the last line is whole";
    all.chop(all.endsWith('\n') ? 1 : 0);
    return all.isEmpty() ? QList<QByteArray>() : all.split('\n');
}

// Every records file in the folder, oldest first, in the order `cat downloads*.jsonl` reads them.
QStringList RecordFiles(const QString& folder) {
    return QDir(folder).entryList({"downloads*.jsonl"}, QDir::Files, QDir::Name);
}

// Every line of every records file in the folder, oldest first.
QList<QByteArray> AllLines(const QString& folder) {
    QList<QByteArray> all;
    for (const QString& name : RecordFiles(folder)) {
        all += Lines((folder + "/" + name).toStdString());
    }
    return all;
}

// A sample record numbered by its `resends`, so the order of many can be read back.
DownloadRecord Numbered(const std::string& port, int number, const std::string& reason) {
    DownloadRecord record = Sample(port, false);
    record.reason = reason;
    record.resends = static_cast<std::uint32_t>(number);
    return record;
}

TEST(DownloadRecord, OneLineWithEveryField) {
    const QByteArray line = Sample("COM3", false).ToJsonLine();
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    for (const char* field :
         {"program", "port", "device", "device_id", "slot", "unit", "image_sha256", "image_label",
          "image_size", "started", "ended", "ok", "reason", "resends", "timeouts"}) {
        EXPECT_TRUE(o.contains(field)) << field;
    }
    EXPECT_EQ(o.value("port").toString(), "COM3");
    EXPECT_EQ(o.value("unit").toString(), "SN-0042");
    EXPECT_EQ(o.value("slot").toString(), "pci-0000:00:14.0-usb-0:1.2:1.0-port0");
    EXPECT_FALSE(o.value("ok").toBool());
    EXPECT_EQ(o.value("timeouts").toInt(), 3);
    const QRegularExpression iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)");
    EXPECT_TRUE(iso.match(o.value("started").toString()).hasMatch())
        << o.value("started").toString().toStdString();
    EXPECT_TRUE(iso.match(o.value("ended").toString()).hasMatch());
    // A download that completed has no reason.
    EXPECT_FALSE(
        QJsonDocument::fromJson(Sample("COM3", true).ToJsonLine()).object().contains("reason"));
    // A download for no named unit says so with "", so every record has the field.
    DownloadRecord unnamed = Sample("COM3", true);
    unnamed.unit.clear();
    const QJsonObject withoutUnit = QJsonDocument::fromJson(unnamed.ToJsonLine()).object();
    EXPECT_TRUE(withoutUnit.value("unit").isString());
    EXPECT_EQ(withoutUnit.value("unit").toString(), "");
}

TEST(DownloadRecordLog, CreatesPrivateFoldersAndFile) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/state/ulvo";
    DownloadRecordLog log(folder);
    log.Append(Sample("COM1", true));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir.path().toStdString() + "/state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(log.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Lines(log.Path()).size(), 1);
}

TEST(DownloadRecordLog, ParallelWritersLeaveWholeLinesOnly) {
    QTemporaryDir dir;
    DownloadRecordLog log(dir.path().toStdString());
    constexpr int Writers = 8;
    constexpr int RecordsEach = 150;
    // Longer than a pipe's atomic write, so a torn write would show.
    const std::string longReason(6000, 'x');
    InChildren(Writers, [&](int w) {
        for (int i = 0; i < RecordsEach; ++i) {
            DownloadRecord record = Sample("COM" + std::to_string(w + 1), false);
            record.reason = longReason;
            record.resends = static_cast<std::uint32_t>(i);
            log.Append(record);
        }
    });
    const QList<QByteArray> lines = Lines(log.Path());
    ASSERT_EQ(lines.size(), Writers * RecordsEach);
    std::map<QString, int> perPort;
    for (const QByteArray& line : lines) {
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.left(200).toStdString();
        EXPECT_EQ(o.value("reason").toString().size(), 6000);
        ++perPort[o.value("port").toString()];
    }
    for (const auto& [port, count] : perPort) {
        EXPECT_EQ(count, RecordsEach) << port.toStdString();
    }
}

TEST(DownloadRecordLog, RotatesAtTheLimitAndKeepsEveryOldFile) {
    QTemporaryDir dir;
    DownloadRecordLog log(dir.path().toStdString(), DownloadRecordLog::RotateAtBytes, KeptPlain);
    const std::string path = log.Path();
    // Fills the current file to just under the limit; sparse, so it costs no disk.
    const auto fill = [&path](std::int64_t size) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    };
    for (int round = 1; round <= 5; ++round) {
        fill(DownloadRecordLog::RotateAtBytes - 10);
        log.Append(Sample("COM" + std::to_string(round), true));
        const QList<QByteArray> lines = Lines(path);
        ASSERT_EQ(lines.size(), 1) << "round " << round;
        EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value("port").toString(),
                  QString("COM%1").arg(round));
    }
    EXPECT_EQ(log.MovedPath(1), dir.path().toStdString() + "/downloads-000001.jsonl");
    // Past the three old files the old scheme kept: every full file is still there, and each is
    // the full one, with the record written after the one before it was moved.
    for (int n = 1; n <= 5; ++n) {
        struct stat st {};
        ASSERT_EQ(::stat(log.MovedPath(n).c_str(), &st), 0) << n;
        EXPECT_GE(st.st_size, DownloadRecordLog::RotateAtBytes - 10);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(RecordFiles(dir.path()).size(), 6);
    // Under the limit nothing moves.
    log.Append(Sample("COM9", true));
    EXPECT_EQ(Lines(path).size(), 2);
    EXPECT_EQ(RecordFiles(dir.path()).size(), 6);
}

TEST(DownloadRecordLog, ManyRotationsKeepEveryRecordInOrder) {
    QTemporaryDir dir;
    constexpr std::int64_t LimitBytes = 4000;
    DownloadRecordLog log(dir.path().toStdString(), LimitBytes, KeptPlain);
    constexpr int Records = 400;
    for (int i = 0; i < Records; ++i) {
        // Lines of different lengths, so the files fill unevenly.
        log.Append(Numbered("COM1", i, std::string(static_cast<std::size_t>(i % 7) * 150, 'r')));
    }
    const QStringList files = RecordFiles(dir.path());
    ASSERT_GT(files.size(), 50) << "the limit was never reached";
    EXPECT_EQ(files.last(), "downloads.jsonl");
    for (int n = 1; n < files.size(); ++n) {
        EXPECT_EQ(dir.path().toStdString() + "/" + files[n - 1].toStdString(), log.MovedPath(n));
        EXPECT_LE(QFileInfo(dir.filePath(files[n - 1])).size(), LimitBytes)
            << files[n - 1].toStdString();
        EXPECT_FALSE(Lines(dir.filePath(files[n - 1]).toStdString()).isEmpty());
    }
    const QList<QByteArray> lines = AllLines(dir.path());
    ASSERT_EQ(lines.size(), Records);
    for (int i = 0; i < Records; ++i) {
        EXPECT_EQ(QJsonDocument::fromJson(lines[i]).object().value("resends").toInt(), i);
    }
}

// Files already in the folder (moved by hand, copied back from an archive, not ours at all) are
// never replaced: the next full file takes the number after the highest one there.
TEST(DownloadRecordLog, AMovedFileNeverReplacesOneThatIsThere) {
    const struct {
        std::vector<const char*> present;
        const char* movedTo;
    } cases[] = {
        {{}, "downloads-000001.jsonl"},
        {{"downloads-000001.jsonl", "downloads-000002.jsonl"}, "downloads-000003.jsonl"},
        // A gap is not filled: the new file must sort after every older one.
        {{"downloads-000002.jsonl", "downloads-000041.jsonl"}, "downloads-000042.jsonl"},
        {{"downloads-999999.jsonl"}, "downloads-1000000.jsonl"},
        // Not numbers of ours.
        {{"downloads-old.jsonl", "downloads-.jsonl", "downloads-12x.jsonl",
          "downloads-99999999999999999999999.jsonl", "downloads-000005.jsonl.gz.part"},
         "downloads-000001.jsonl"},
        // A compressed file keeps its number taken.
        {{"downloads-000004.jsonl", "downloads-000005.jsonl.gz"}, "downloads-000006.jsonl"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        std::map<std::string, QByteArray> before;
        for (const char* name : c.present) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(name) + "\n");
            before[name] = QByteArray(name) + "\n";
        }
        DownloadRecordLog log(dir.path().toStdString(), 100, KeptPlain);
        log.Append(Sample("COM1", true));
        log.Append(Sample("COM2", true));
        EXPECT_EQ(Lines(dir.filePath(c.movedTo).toStdString()).size(), 1) << c.movedTo;
        EXPECT_EQ(Lines(log.Path()).size(), 1) << c.movedTo;
        for (const auto& [name, content] : before) {
            QFile file(dir.filePath(QString::fromStdString(name)));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
            EXPECT_EQ(file.readAll(), content) << name;
        }
    }
}

TEST(DownloadRecordLog, ParallelWritersAcrossRotationsLoseAndSplitNothing) {
    QTemporaryDir dir;
    constexpr std::int64_t LimitBytes = 30000;
    DownloadRecordLog log(dir.path().toStdString(), LimitBytes, KeptPlain);
    constexpr int Writers = 6;
    constexpr int RecordsEach = 200;
    // Several lines to a file, each longer than a pipe's atomic write, so a torn write, a line
    // written into a file just moved or a file moved twice would show.
    const std::string longReason(5000, 'x');
    InChildren(Writers, [&](int w) {
        for (int i = 0; i < RecordsEach; ++i) {
            log.Append(Numbered("COM" + std::to_string(w + 1), i, longReason));
        }
    });
    const QStringList files = RecordFiles(dir.path());
    EXPECT_GT(files.size(), Writers * RecordsEach * 5000 / LimitBytes / 2);
    for (int n = 1; n < files.size(); ++n) {
        EXPECT_EQ(dir.path().toStdString() + "/" + files[n - 1].toStdString(), log.MovedPath(n))
            << "numbers without a gap: no file was moved twice";
        EXPECT_LE(QFileInfo(dir.filePath(files[n - 1])).size(), LimitBytes);
    }
    // Every record once, whole, and each writer's own in the order it wrote them.
    std::map<QString, int> nextOf;
    const QList<QByteArray> lines = AllLines(dir.path());
    ASSERT_EQ(lines.size(), Writers * RecordsEach);
    for (const QByteArray& line : lines) {
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.left(200).toStdString();
        EXPECT_EQ(o.value("reason").toString().size(), 5000);
        int& next = nextOf[o.value("port").toString()];
        EXPECT_EQ(o.value("resends").toInt(), next) << o.value("port").toString().toStdString();
        next = o.value("resends").toInt() + 1;
    }
    ASSERT_EQ(nextOf.size(), static_cast<std::size_t>(Writers));
    for (const auto& [port, next] : nextOf) {
        EXPECT_EQ(next, RecordsEach) << port.toStdString();
    }
}

// A state folder under a plain file cannot be made, for root too: the error names the path and
// says why, and nothing is left half written.
TEST(DownloadRecordLog, AFolderThatCannotBeMadeIsAnErrorNamingThePathAndCause) {
    const ScopedVariable state("XDG_STATE_HOME", "/dev/null/x");
    DownloadRecordLog log;
    EXPECT_EQ(log.Path(), "/dev/null/x/ulvo/downloads.jsonl");
    try {
        log.Append(Sample("COM1", true));
        ADD_FAILURE() << "wrote under a plain file";
    } catch (const platform::RunTimeError& error) {
        EXPECT_NE(error.Description().find(log.Path()), std::string::npos) << error.Description();
        EXPECT_NE(error.Description().find(std::strerror(ENOTDIR)), std::string::npos)
            << error.Description();
        EXPECT_EQ(error.Description().find('\n'), std::string::npos) << "one line";
    }
}

TEST(DownloadRecordLog, AnUnwritableFolderIsAnErrorNamingThePath) {
    QTemporaryDir dir;
    // Root writes into any folder: the append runs with that privilege lowered. The folder stays
    // the thread's own, so it can make it read-only and writable again.
    const Unprivileged user;
    if (!user.Lowered()) {
        GTEST_SKIP() << user.Failure();
    }
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0500), 0);
    DownloadRecordLog log(dir.path().toStdString() + "/ulvo");
    try {
        log.Append(Sample("COM1", true));
        ADD_FAILURE() << "wrote into a read-only folder";
    } catch (const platform::RunTimeError& error) {
        EXPECT_NE(error.Description().find(dir.path().toStdString() + "/ulvo"), std::string::npos)
            << error.Description();
    }
    ::chmod(dir.path().toLocal8Bit().constData(), 0700);
}

// A write the file system cuts short (the disk full; here the file-size limit, which a process
// without root can set) leaves the file as it was, so the next record is not glued onto half a
// line; the failure names its cause.
TEST(DownloadRecordLog, ARecordCutShortIsCutBackOff) {
    QTemporaryDir dir;
    const DownloadRecordLog log(dir.path().toStdString());
    log.Append(Sample("COM1", true));
    const qint64 before = QFileInfo(QString::fromStdString(log.Path())).size();
    ASSERT_GT(before, 0);
    InChildren(1, [&](int) {
        // Room for the start of the next line only. Ignored, the signal leaves EFBIG.
        const rlimit limit{static_cast<rlim_t>(before + 40), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) {
            throw std::runtime_error("no file-size limit");
        }
        try {
            log.Append(Sample("COM2", false));
        } catch (const platform::RunTimeError& error) {
            if (error.Description().find(log.Path()) != std::string::npos &&
                error.Description().find(std::strerror(EFBIG)) != std::string::npos) {
                return;
            }
            throw;
        }
        throw std::runtime_error("the record was written past the limit");
    });
    EXPECT_EQ(QFileInfo(QString::fromStdString(log.Path())).size(), before)
        << "the part written was cut back off";
    log.Append(Sample("COM3", true));
    const QList<QByteArray> lines = Lines(log.Path());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value("port").toString(), "COM1");
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("port").toString(), "COM3");
}

// What a link planted in the records folder points at: a file of someone else's that a writer
// following the link would append to, truncate, compress or lose records over.
struct PlantedRow {
    const char* name;
    // Where the link stands in the records folder.
    const char* planted;
};

void PrintTo(const PlantedRow& row, std::ostream* os) {
    *os << row.name;
}

class PlantedLinkTest : public ::testing::TestWithParam<PlantedRow> {
protected:
    void SetUp() override {
        folder_ = records_.path().toStdString();
        target_ = elsewhere_.filePath("precious").toStdString();
        QFile target(QString::fromStdString(target_));
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(Precious);
        target.close();
        // A moved-aside file waiting to be compressed, and a current file one record from full.
        QFile moved(QString::fromStdString(folder_ + "/downloads-000001.jsonl"));
        ASSERT_TRUE(moved.open(QIODevice::WriteOnly));
        for (int i = 0; i < 3; ++i) {
            moved.write(Numbered("COM1", i, "").ToJsonLine());
        }
        moved.close();
        DownloadRecordLog(folder_).Append(Sample("COM2", true));
        // Open to every account, as a folder made by hand or shared can be.
        ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
    }

    // The writer of the next record, which moves the current file aside and compresses.
    DownloadRecordLog Writer() const {
        const std::string current = folder_ + "/" + DownloadRecordLog::FileName;
        const qint64 full = QFileInfo(QString::fromStdString(current)).size();
        return DownloadRecordLog(folder_, full + 1, RecordKeeping{true, std::chrono::days(0)});
    }

    bool Exists(const std::string& name) const {
        struct stat st {};
        return ::lstat((folder_ + "/" + name).c_str(), &st) == 0;
    }

    static constexpr const char* Precious = "someone else's file\n";
    QTemporaryDir records_;
    QTemporaryDir elsewhere_;
    std::string folder_;
    std::string target_;
};

TEST_P(PlantedLinkTest, IsNeverFollowed) {
    const std::string planted = GetParam().planted;
    if (planted == DownloadRecordLog::FileName) {
        ASSERT_EQ(::unlink((folder_ + "/" + planted).c_str()), 0);
    }
    ASSERT_EQ(::symlink(target_.c_str(), (folder_ + "/" + planted).c_str()), 0);
    const DownloadRecordLog writer = Writer();
    try {
        writer.Append(Sample("COM9", true));
        EXPECT_NE(planted, DownloadRecordLog::FileName) << "wrote through the link";
    } catch (const platform::RunTimeError& error) {
        EXPECT_EQ(planted, DownloadRecordLog::FileName) << error.Description();
        EXPECT_NE(error.Description().find(writer.Path() + ": is a symbolic link"),
                  std::string::npos)
            << error.Description();
        EXPECT_EQ(error.Description().find('\n'), std::string::npos) << "one line";
    }
    QFile target(QString::fromStdString(target_));
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray(Precious)) << "the link's target is untouched";
    struct stat st {};
    ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder is private again";
    if (planted == DownloadRecordLog::FileName) {
        return;
    }
    // The record went into the new current file; the records moved aside are all there,
    // compressed unless their compressed name was taken by the link.
    ASSERT_EQ(Lines(writer.Path()).size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(Lines(writer.Path())[0]).object().value("port"), "COM9");
    if (planted == "downloads-000001.jsonl.gz") {
        EXPECT_EQ(Lines(folder_ + "/downloads-000001.jsonl").size(), 3) << "no record lost";
    } else {
        EXPECT_TRUE(Exists("downloads-000001.jsonl.gz"));
        EXPECT_FALSE(Exists("downloads-000001.jsonl"));
    }
    if (planted == "downloads-000002.jsonl") {
        EXPECT_FALSE(Exists("downloads-000002.jsonl.gz")) << "the target was read as records";
    }
    if (QString::fromStdString(planted).endsWith(".part")) {
        EXPECT_FALSE(Exists(planted)) << "a stopped compression's leftover is removed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlantedLinkTest,
    ::testing::Values(PlantedRow{"TheRecordsFile", "downloads.jsonl"},
                      PlantedRow{"AMovedAsideFile", "downloads-000002.jsonl"},
                      PlantedRow{"ACompressedFile", "downloads-000001.jsonl.gz"},
                      PlantedRow{"TheCompressorsTemporaryFile", ".downloads-000001.jsonl.gz.part"},
                      PlantedRow{"TheCompressorsTemporaryFileAsOnceNamed",
                                 "downloads-000001.jsonl.gz.part"}),
    [](const auto& info) { return std::string(info.param.name); });

// Root appending in a folder another account owns would write wherever that account's links
// point: the folder is refused with the line that says why, before any file in it is opened.
TEST(DownloadRecordLog, AFolderOfAnotherAccountIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another account";
    }
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const std::string folder = dir.path().toStdString() + "/ulvo";
    const std::string target = elsewhere.filePath("precious").toStdString();
    QFile precious(QString::fromStdString(target));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("root's file\n");
    precious.close();
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/downloads.jsonl").c_str()), 0);
    const DownloadRecordLog log(folder);
    try {
        log.Append(Sample("COM1", true));
        ADD_FAILURE() << "wrote into another account's folder";
    } catch (const platform::RunTimeError& error) {
        EXPECT_EQ(
            error.Description().rfind(log.Path() + ": its folder " + folder + " belongs to", 0), 0u)
            << error.Description();
        EXPECT_EQ(error.Description().find('\n'), std::string::npos) << "one line";
    }
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), QByteArray("root's file\n"));
}

} // namespace
