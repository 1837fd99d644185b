// What becomes of moved-aside records files: compressed to .gz without losing or doubling a
// record (also when writers rotate in parallel and when compression was interrupted), readable
// with zcat and by the records reader; removed past their keeping time only when that is set;
// the settings read from the registry store.
#include "platform/registry/RegistryService.h"
#include "records/DownloadRecord.h"
#include "records/DownloadRecordLog.h"
#include "records/RecordFolderReader.h"
#include "records/RecordKeeping.h"
#include "records/RotatedFileCompressor.h"
#include "tests/records/InChildren.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/NumberedRecord.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const RecordKeeping Compressed{true, std::chrono::days(0)};

DownloadRecord Numbered(int port, int number) {
    return NumberedRecord(port, number);
}

// Every line of the folder's records files as zcat prints them, oldest file first, and the
// names of the files.
std::pair<QList<QByteArray>, QStringList> ZcatAll(const QString& folder) {
    const QStringList files = QDir(folder).entryList({"downloads*"}, QDir::Files, QDir::Name);
    QList<QByteArray> lines;
    for (const QString& name : files) {
        QProcess zcat;
        zcat.start("zcat", {"-f", folder + "/" + name});
        EXPECT_TRUE(zcat.waitForFinished(60000)) << name.toStdString();
        EXPECT_EQ(zcat.exitCode(), 0) << name.toStdString() << zcat.readAllStandardError().toStdString();
        QByteArray out = zcat.readAllStandardOutput();
        out.chop(out.endsWith('\n') ? 1 : 0);
        if (!out.isEmpty()) {
            lines += out.split('\n');
        }
    }
    return {lines, files};
}

// (port, number) of every record the reader finds in the folder.
std::multiset<std::pair<std::string, std::string>> ReadBack(const QString& folder,
                                                            std::uint64_t* badLines = nullptr) {
    std::multiset<std::pair<std::string, std::string>> records;
    RecordFolderReader reader(folder.toStdString());
    reader.Read([&](const ScannedRecord& r) { records.insert({r.port, r.unit}); },
                [](const RecordFolderReader::Problem& p) {
                    ADD_FAILURE() << p.file << ":" << p.line << ": " << p.why;
                });
    if (badLines != nullptr) {
        *badLines = reader.BadLines();
    }
    return records;
}

TEST(RecordKeeping, RotatedFilesAreCompressedAndEveryRecordReadsBackInOrder) {
    QTemporaryDir dir;
    DownloadRecordLog log(dir.path().toStdString(), 4000, Compressed);
    constexpr int Records = 300;
    std::vector<QByteArray> written;
    for (int i = 0; i < Records; ++i) {
        // As written: stamped with the station and its seq.
        written.push_back(log.Append(Numbered(1, i)).ToJsonLine().chopped(1));
    }
    const auto [lines, files] = ZcatAll(dir.path());
    ASSERT_GT(files.size(), 20) << "the limit was never reached";
    EXPECT_EQ(files.last(), "downloads.jsonl");
    for (int n = 0; n + 1 < files.size(); ++n) {
        // Every moved-aside file is compressed, under its own number; no plain one or part left.
        EXPECT_EQ(dir.path() + "/" + files[n],
                  QString::fromStdString(log.MovedPath(static_cast<std::uint64_t>(n + 1))) + ".gz");
    }
    ASSERT_EQ(lines.size(), Records);
    for (int i = 0; i < Records; ++i) {
        EXPECT_EQ(lines[i], written[static_cast<std::size_t>(i)]) << i;
    }
    std::multiset<std::pair<std::string, std::string>> expected;
    for (int i = 0; i < Records; ++i) {
        expected.insert({"COM1", "SN-1-" + std::to_string(i)});
    }
    EXPECT_EQ(ReadBack(dir.path()), expected);
}

TEST(RecordKeeping, ParallelWritersCompressingAcrossRotationsLoseAndDoubleNothing) {
    QTemporaryDir dir;
    constexpr int Writers = 6;
    constexpr int RecordsEach = 120;
    InChildren(Writers, [&](int child) {
        const int w = child + 1;
        const DownloadRecordLog log(dir.path().toStdString(), 3000, Compressed);
        for (int i = 0; i < RecordsEach; ++i) {
            log.Append(Numbered(w, i));
        }
    });
    std::multiset<std::pair<std::string, std::string>> expected;
    for (int w = 1; w <= Writers; ++w) {
        for (int i = 0; i < RecordsEach; ++i) {
            expected.insert({"COM" + std::to_string(w), "SN-" + std::to_string(w) + "-" +
                                                            std::to_string(i)});
        }
    }
    EXPECT_EQ(ReadBack(dir.path()), expected);
    const auto [lines, files] = ZcatAll(dir.path());
    EXPECT_EQ(lines.size(), Writers * RecordsEach) << "zcat reads each record once";
    for (const QString& name : files) {
        EXPECT_TRUE(name == "downloads.jsonl" || name.endsWith(".jsonl.gz")) << name.toStdString();
    }
}

// Compression stopped at any step leaves every record readable exactly once, and the next
// compression finishes the job.
TEST(RecordKeeping, AnInterruptedCompressionLosesAndDoublesNothing) {
    const struct {
        const char* name;
        bool part;       // a .part file left half written
        bool compressed; // the .gz renamed into place, the plain file not yet removed
        // The .part file under the name it had before it began with a dot.
        bool earlierName = false;
    } cases[] = {
        {"before the rename", true, false},
        {"before the rename, by an earlier version", true, false, true},
        {"after the rename", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        DownloadRecordLog plain(dir.path().toStdString(), 2000,
                                RecordKeeping{false, std::chrono::days(0)});
        for (int i = 0; i < 30; ++i) {
            plain.Append(Numbered(2, i));
        }
        const std::string first = plain.MovedPath(1);
        const std::string partName =
            c.earlierName ? first + ".gz.part" : RotatedFileCompressor::TemporaryPath(first);
        if (c.part) {
            QFile part(QString::fromStdString(partName));
            ASSERT_TRUE(part.open(QIODevice::WriteOnly));
            part.write("\x1f\x8b\x08 half", 8);
        }
        if (c.compressed) {
            ASSERT_EQ(RotatedFileCompressor::Compress(first), std::nullopt);
            // Put the plain file back as it was before its removal.
            DownloadRecordLog again(dir.path().toStdString() + "/again", 2000,
                                    RecordKeeping{false, std::chrono::days(0)});
            for (int i = 0; i < 30; ++i) {
                again.Append(Numbered(2, i));
            }
            ASSERT_EQ(::rename(again.MovedPath(1).c_str(), first.c_str()), 0);
        }
        const auto before = ReadBack(dir.path());
        ASSERT_EQ(before.size(), 30u);
        ASSERT_EQ(RotatedFileCompressor::Compress(first), std::nullopt);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(first)));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(partName)));
        EXPECT_TRUE(QFile::exists(QString::fromStdString(first + ".gz")));
        EXPECT_EQ(ReadBack(dir.path()), before);
        EXPECT_EQ(ZcatAll(dir.path()).first.size(), 30);
    }
}

// A compressor killed half-way (here by the file-size limit, whose signal ends the process in
// the middle of a write, at the same byte every run) leaves its temporary file. The documented
// way of reading every record never reads it, nor does the records reader, and the next
// compression removes it.
TEST(RecordKeeping, AKilledCompressorsLeftoverIsNeverReadAsRecords) {
    QTemporaryDir dir;
    DownloadRecordLog plain(dir.path().toStdString(), 200000, RecordKeeping{false, {}});
    std::vector<QByteArray> written;
    for (int i = 0; !QFile::exists(QString::fromStdString(plain.MovedPath(1))); ++i) {
        DownloadRecord record = Numbered(4, i);
        // Text that does not shrink much, so the compressed data passes the limit.
        for (int u = 0; u < 4; ++u) {
            record.reason += QUuid::createUuid().toString().toStdString();
        }
        written.push_back(plain.Append(record).ToJsonLine().chopped(1));
    }
    const std::string moved = plain.MovedPath(1);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // No core file for a death the test asks for.
        ::prctl(PR_SET_DUMPABLE, 0);
        const rlimit limit{8192, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_DFL);
        RotatedFileCompressor::Compress(moved);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        << "the compressor was not stopped half-way (status " << status << ")";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(moved))) << "the plain file stays";

    QProcess zcat;
    zcat.start("sh", {"-c", "zcat -f \"$0\"/downloads*.jsonl*", dir.path()});
    ASSERT_TRUE(zcat.waitForFinished(60000));
    EXPECT_EQ(zcat.exitCode(), 0) << zcat.readAllStandardError().toStdString();
    QByteArray out = zcat.readAllStandardOutput();
    out.chop(out.endsWith('\n') ? 1 : 0);
    EXPECT_EQ(out.split('\n').size(), static_cast<qsizetype>(written.size()))
        << "zcat -f downloads*.jsonl* reads each record once, and nothing else";
    std::uint64_t badLines = 0;
    EXPECT_EQ(ReadBack(dir.path(), &badLines).size(), written.size());
    EXPECT_EQ(badLines, 0u);

    ASSERT_EQ(RotatedFileCompressor::Compress(moved), std::nullopt);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"downloads-000001.jsonl.gz", "downloads.jsonl"}));
    EXPECT_EQ(ZcatAll(dir.path()).first.size(), static_cast<qsizetype>(written.size()));
}

void Age(const std::string& path, std::chrono::hours age) {
    const auto then = std::chrono::system_clock::now() - age;
    const timeval times[2] = {
        {std::chrono::system_clock::to_time_t(then), 0},
        {std::chrono::system_clock::to_time_t(then), 0},
    };
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

// Moved-aside files past their keeping time go when the next file is moved aside, plain or
// compressed; newer ones and the current file stay; with no keeping time, nothing goes.
TEST(RecordKeeping, OldMovedFilesAreRemovedOnlyWhenAKeepingTimeIsSet) {
    using std::chrono::hours;
    const struct {
        int keepDays;
        std::vector<const char*> left;
    } cases[] = {
        {0, {"downloads-000001.jsonl.gz", "downloads-000002.jsonl.gz", "downloads-000003.jsonl.gz",
             "downloads-000004.jsonl.gz", "downloads.jsonl"}},
        {30, {"downloads-000003.jsonl.gz", "downloads-000004.jsonl.gz", "downloads.jsonl"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepDays);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const RecordKeeping plain{false, std::chrono::days(0)};
        DownloadRecordLog filler(folder, 600, plain);
        while (!QFile::exists(QString::fromStdString(filler.MovedPath(3)))) {
            filler.Append(Numbered(3, 1));
        }
        ASSERT_EQ(RotatedFileCompressor::Compress(filler.MovedPath(1)), std::nullopt);
        ASSERT_NO_FATAL_FAILURE(Age(filler.MovedPath(1) + ".gz", hours(24 * 40)));
        ASSERT_NO_FATAL_FAILURE(Age(filler.MovedPath(2), hours(24 * 31)));
        ASSERT_NO_FATAL_FAILURE(Age(filler.MovedPath(3), hours(24 * 29)));
        // The rotation below moves the current file aside (as 000004), compresses the plain
        // ones and only then removes those whose last record is past the keeping time.
        const std::string old = filler.Path();
        DownloadRecordLog log(folder, QFile(QString::fromStdString(old)).size() + 1,
                              RecordKeeping{true, std::chrono::days(c.keepDays)});
        log.Append(Numbered(3, 2));
        QStringList left = QDir(dir.path()).entryList({"downloads*"}, QDir::Files, QDir::Name);
        QStringList expected;
        for (const char* name : c.left) {
            expected << name;
        }
        EXPECT_EQ(left, expected);
    }
}

TEST(RecordKeeping, SettingsComeFromTheRegistryStoreWithSafeDefaults) {
    TempDataHome data;
    const RecordKeeping defaults = RecordKeeping::FromSettings();
    EXPECT_TRUE(defaults.compress);
    EXPECT_EQ(defaults.keep.count(), 0);
    platform::reg::KeyHandle key = 0;
    ASSERT_EQ(platform::reg::RegCreateKeyA(platform::reg::HKEY_LOCAL_MACHINE,
                                           RecordKeeping::SettingsKey, &key),
              platform::reg::Success);
    const std::uint32_t off = 0;
    const std::uint32_t days = 90;
    ASSERT_EQ(platform::reg::RegSetValueExA(key, RecordKeeping::CompressValue, 0,
                                            platform::reg::REG_DWORD,
                                            reinterpret_cast<const std::uint8_t*>(&off), 4),
              platform::reg::Success);
    ASSERT_EQ(platform::reg::RegSetValueExA(key, RecordKeeping::KeepDaysValue, 0,
                                            platform::reg::REG_DWORD,
                                            reinterpret_cast<const std::uint8_t*>(&days), 4),
              platform::reg::Success);
    platform::reg::RegCloseKey(key);
    const RecordKeeping set = RecordKeeping::FromSettings();
    EXPECT_FALSE(set.compress);
    EXPECT_EQ(set.keep.count(), 90);
}

} // namespace
