// The records file: whole lines from parallel writers, rotation at its size limit with three
// old files kept, private folders, and a record that says what was sent where.
#include "records/DownloadRecordLog.h"
#include "records/DownloadRecord.h"
#include "platform/error/RunTimeError.h"
#include "tests/support/Unprivileged.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

DownloadRecord Sample(const std::string& port, bool ok) {
    DownloadRecord record;
    record.program = "ulvo-flash";
    record.port = port;
    record.device = "/dev/ttyUSB0";
    record.device_id = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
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

TEST(DownloadRecord, OneLineWithEveryField) {
    const QByteArray line = Sample("COM3", false).ToJsonLine();
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    for (const char* field :
         {"program", "port", "device", "device_id", "unit", "image_sha256", "image_label",
          "image_size", "started", "ended", "ok", "reason", "resends", "timeouts"}) {
        EXPECT_TRUE(o.contains(field)) << field;
    }
    EXPECT_EQ(o.value("port").toString(), "COM3");
    EXPECT_EQ(o.value("unit").toString(), "SN-0042");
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
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < RecordsEach; ++i) {
                DownloadRecord record = Sample("COM" + std::to_string(w + 1), false);
                record.reason = longReason;
                record.resends = static_cast<std::uint32_t>(i);
                try {
                    log.Append(record);
                } catch (...) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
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

TEST(DownloadRecordLog, RotatesAtTheLimitAndKeepsThreeOldFiles) {
    QTemporaryDir dir;
    DownloadRecordLog log(dir.path().toStdString());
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
    for (int n = 1; n <= 3; ++n) {
        struct stat st {};
        ASSERT_EQ(::stat((path + "." + std::to_string(n)).c_str(), &st), 0) << n;
        // Each old file is the full one, with the records before it.
        EXPECT_GE(st.st_size, DownloadRecordLog::RotateAtBytes - 10);
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path + ".4")));
    // Under the limit nothing moves.
    log.Append(Sample("COM9", true));
    EXPECT_EQ(Lines(path).size(), 2);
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

} // namespace
