/*
 * Runs ulvo-sim and ulvo-flash as child processes and turns what they leave behind into values a
 * test can check. Complete runs go through RunToEnd; LiveFlash gathers output piece by piece and
 * parses it again until a condition holds. Both rely on ParseRun to sort stdout lines into JSON
 * events and the rest. Other helpers look outside the pipes, at worker processes in /proc, the
 * records file and the controller's flash file. The state folder reaches the programs through the
 * environment, so TempStateHome has to exist before they start.
 */
#include "tests/support/FlashProcesses.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/Unprivileged.h"

#include "image/ImageLoader.h"
#include "platform/serial/ComPortMap.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

namespace flash_test {

QString ProgramPath(const char* name) {
    return QCoreApplication::applicationDirPath() + "/" + name;
}

Sim::Sim(int port, const QString& folder, const QStringList& extra) {
    flashFile_ = QString("%1/flash-COM%2.bin").arg(folder).arg(port);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(ProgramPath("ulvo-sim"),
                   QStringList{"--port", QString("COM%1").arg(port), "--baud", "0", "--erase-ms",
                               "0", "--flash-out", flashFile_} +
                       extra);
    // The banner says the COM name is in place.
    QElapsedTimer waited;
    waited.start();
    // Ends at the first full line, at the ceiling, or when the process has ended with nothing more
    // to read. The check below does not stop the constructor, so a failed start still yields an
    // object and the test goes on with a recorded failure.
    while (!output_.contains('\n') && waited.elapsed() < HangCeilingMs) {
        if (!process_.waitForReadyRead(1000) && process_.state() == QProcess::NotRunning) {
            break;
        }
        output_ += QString::fromUtf8(process_.readAll());
    }
    EXPECT_TRUE(output_.contains("controller on")) << output_.toStdString();
}

Sim::~Sim() {
    Stop();
}

// Asks with SIGTERM first, so that the controller can still write its flash file, and kills it
// only after the ceiling. Once the process has ended, a further call just returns the output
// gathered before, so the destructor may follow a test's own Stop().
QString Sim::Stop() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(HangCeilingMs)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        output_ += QString::fromUtf8(process_.readAll());
    }
    return output_;
}

QByteArray Sim::Flash() const {
    QFile file(flashFile_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The old value is read in the initializer list, before the body overwrites the variable.
// hadPrevious_ tells an unset variable from an empty one, so the destructor restores either state.
TempStateHome::TempStateHome()
    : previous_(qgetenv("XDG_STATE_HOME")),
      hadPrevious_(qEnvironmentVariableIsSet("XDG_STATE_HOME")) {
    qputenv("XDG_STATE_HOME", dir_.path().toLocal8Bit());
}

TempStateHome::~TempStateHome() {
    if (hadPrevious_) {
        qputenv("XDG_STATE_HOME", previous_);
    } else {
        qunsetenv("XDG_STATE_HOME");
    }
}

std::string TempStateHome::RecordsFile() const {
    return dir_.path().toStdString() + "/ulvo/downloads.jsonl";
}

// Only a whole JSON object counts as an event. Output cut off mid-line, such as {"a":1} and then
// {"b" on the next line, gives one event and one unparsed line; once the rest is in, a new parse
// makes the second an event too.
RunResult ParseRun(int exit, const QByteArray& out, const QByteArray& err) {
    RunResult result;
    result.exit = exit;
    result.out = out;
    result.err = err;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject()) {
            result.events.push_back(document.object());
        } else {
            ++result.unparsed;
        }
    }
    return result;
}

namespace {

// Runs `program` to its end and reads what it wrote as ulvo-flash's output.
RunResult RunToEnd(const QString& program, const QStringList& arguments, int timeoutMs,
                   const char* what) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << what << " did not end in time";
    }
    // A program that crashed or was killed has no exit code of its own; -1 marks it, a value no
    // normal exit gives.
    const int exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ParseRun(exit, process.readAllStandardOutput(), process.readAllStandardError());
}

} // namespace

RunResult RunFlash(const QStringList& arguments, int timeoutMs) {
    return RunToEnd(ProgramPath("ulvo-flash"), arguments, timeoutMs, "ulvo-flash");
}

RunResult RunProgram(const QString& program, const QStringList& arguments, const char* what) {
    return RunToEnd(program, arguments, HangCeilingMs, what);
}

RunResult RunFlashThrough(const QString& program, const QStringList& arguments) {
    return RunProgram(program, arguments, "ulvo-flash (through a wrapper)");
}

RunResult RunFlashAsUser(const QStringList& arguments) {
    if (::geteuid() != 0) {
        return RunFlash(arguments);
    }
    QStringList command;
    for (const std::string& word : Unprivileged::ProgramPrefix()) {
        command << QString::fromStdString(word);
    }
    const QString setpriv = command.takeFirst();
    return RunToEnd(setpriv, command + QStringList{ProgramPath("ulvo-flash")} + arguments,
                    HangCeilingMs, "ulvo-flash (through setpriv)");
}

LiveFlash::LiveFlash(const QStringList& arguments) {
    process_.setProcessEnvironment(ProgramEnvironment());
    process_.start(ProgramPath("ulvo-flash"), QStringList{"--json"} + arguments);
    EXPECT_TRUE(process_.waitForStarted(HangCeilingMs)) << "ulvo-flash did not start";
}

LiveFlash::~LiveFlash() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(HangCeilingMs);
    }
}

bool LiveFlash::Read() {
    // Returns on the first bytes or when ulvo-flash ends; the second is only a ceiling.
    process_.waitForReadyRead(1000);
    out_ += process_.readAllStandardOutput();
    err_ += process_.readAllStandardError();
    return process_.state() != QProcess::NotRunning;
}

// Each round parses everything written so far with 0 in place of the exit status, so `ready`
// cannot judge by run.exit. The condition is also tried after the read that finds the process
// ended, so final lines still count. An early end returns false without failing the test; only the
// ceiling records a failure.
bool LiveFlash::WaitFor(const std::function<bool(const RunResult&)>& ready, const char* what) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < HangCeilingMs) {
        const bool running = Read();
        if (ready(ParseRun(0, out_, err_))) {
            return true;
        }
        if (!running) {
            return false;
        }
    }
    ADD_FAILURE() << "waiting for " << what << ": the ceiling passed";
    return false;
}

bool LiveFlash::WaitForEvent(const std::function<bool(const QJsonObject&)>& wanted,
                             const char* what) {
    // Events keep their index from parse to parse because output is only appended. If three were
    // shown and the next parse holds five, only indices 3 and 4 are tried. Each call starts again
    // at 0, so a new wait also sees events from before it.
    std::size_t seen = 0;
    return WaitFor(
        [&](const RunResult& run) {
            for (; seen < run.events.size(); ++seen) {
                if (wanted(run.events[seen])) {
                    return true;
                }
            }
            return false;
        },
        what);
}

bool LiveFlash::WaitForNotice(const QByteArray& text) {
    return WaitFor([&](const RunResult& run) { return run.err.contains(text); },
                   ("the notice \"" + text + "\"").constData());
}

void LiveFlash::Signal(int signal) {
    ::kill(static_cast<pid_t>(process_.processId()), signal);
}

// Adds the last output to what Read() gathered, so the result covers the whole run. A process that
// a signal killed gives exit -1; one that caught it and exited normally keeps its own code.
RunResult LiveFlash::Finish() {
    const bool ended = process_.waitForFinished(HangCeilingMs);
    EXPECT_TRUE(ended) << "waiting for ulvo-flash to end: the ceiling passed";
    if (!ended) {
        process_.kill();
        process_.waitForFinished(HangCeilingMs);
    }
    out_ += process_.readAllStandardOutput();
    err_ += process_.readAllStandardError();
    return ParseRun(process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1, out_,
                    err_);
}

// Folders in /proc that are no process, and processes that end during the scan, have no cmdline to
// open and drop out. A zombie's cmdline is empty, so it is not counted either. environ shows the
// environment a process started with, so the state folder must have been set before the worker
// began.
std::vector<qint64> WorkerIds(const std::string& stateFolder) {
    std::vector<qint64> ids;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray command = cmdline.readAll();
        if (!command.contains("ulvo-flash") || !command.contains("--worker")) {
            continue;
        }
        QFile environ("/proc/" + pid + "/environ");
        if (environ.open(QIODevice::ReadOnly) &&
            environ.readAll().contains(QByteArray::fromStdString(stateFolder))) {
            ids.push_back(pid.toLongLong());
        }
    }
    return ids;
}

int WorkersAlive(const std::string& stateFolder) {
    return static_cast<int>(WorkerIds(stateFolder).size());
}

// A file that cannot be opened gives an empty list, just like one without records. A bad line
// fails the test but still adds an empty object, so the size matches the number of non-empty
// lines.
std::vector<QJsonObject> ReadRecords(const std::string& recordsFile) {
    std::vector<QJsonObject> records;
    QFile file(QString::fromStdString(recordsFile));
    if (!file.open(QIODevice::ReadOnly)) {
        return records;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_TRUE(document.isObject()) << line.toStdString();
        records.push_back(document.object());
    }
    return records;
}

QProcessEnvironment ProgramEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(platform::ComPortMap::AutoNumberingVariable, "0");
    return environment;
}

void ExpectLostWorkerRecord(const QJsonObject& record, const QString& program, int port,
                            const QString& reason, qint64 bytesReported, const QString& unit) {
    static const FirmwareImage image = ImageLoader::Embedded();
    const QString device =
        QFileInfo(QString::fromStdString(platform::ComPortMap::LinkPath(port))).canonicalFilePath();
    const std::string text = QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(record.value("program").toString(), program) << text;
    EXPECT_EQ(record.value("port").toString(), QString("COM%1").arg(port)) << text;
    // Two empty strings would match in the next check, so the port's COM name must still resolve
    // when this is called.
    EXPECT_FALSE(device.isEmpty());
    EXPECT_EQ(record.value("device").toString(), device) << text;
    EXPECT_EQ(record.value("device_id").toString(), "") << text;
    EXPECT_TRUE(record.value("unit").isString()) << text;
    EXPECT_EQ(record.value("unit").toString(), unit) << text;
    EXPECT_EQ(record.value("image_label").toString().toStdString(), image.label) << text;
    EXPECT_EQ(record.value("image_source").toString(), "embedded") << text;
    EXPECT_EQ(record.value("image_sha256").toString().toStdString(), image.sha256) << text;
    EXPECT_EQ(record.value("image_size").toInteger(), 524288) << text;
    // The defaults here are chosen to fail: a missing ok reads as true, and missing resends or
    // timeouts as -1.
    EXPECT_FALSE(record.value("ok").toBool(true)) << text;
    EXPECT_EQ(record.value("reason").toString(), reason) << text;
    EXPECT_EQ(record.value("outcome").toString().toStdString(), "worker-lost") << text;
    EXPECT_EQ(record.value("resends").toInteger(-1), 0) << text;
    EXPECT_EQ(record.value("timeouts").toInteger(-1), 0) << text;
    // The worker may have sent more after its last report, so that figure is only a lower bound.
    // Staying strictly between 0 and the image size shows that the download was cut off partway.
    EXPECT_GE(record.value("bytes_sent").toInteger(), bytesReported) << text;
    EXPECT_GT(record.value("bytes_sent").toInteger(), 0) << text;
    EXPECT_LT(record.value("bytes_sent").toInteger(), 524288) << text;
    const QDateTime started =
        QDateTime::fromString(record.value("started").toString(), Qt::ISODateWithMs);
    const QDateTime ended =
        QDateTime::fromString(record.value("ended").toString(), Qt::ISODateWithMs);
    EXPECT_TRUE(started.isValid()) << text;
    EXPECT_TRUE(ended.isValid()) << text;
    EXPECT_LE(started, ended) << text;
}

bool HoldsWholeImage(const QByteArray& flash) {
    static const FirmwareImage image = ImageLoader::Embedded();
    // Equal sizes let both ranges below be cut from either side alike. The range ends are
    // exclusive: sent(8, 0xC000) compares 49144 bytes, the last at 0xBFFF. Bytes outside the two
    // ranges are not compared.
    if (flash.size() != static_cast<qsizetype>(image.bytes.size())) {
        return false;
    }
    const auto sent = [&](qsizetype from, qsizetype to) {
        return QByteArray(reinterpret_cast<const char*>(image.bytes.data()) + from, to - from) ==
               flash.mid(from, to - from);
    };
    // A download writes 8..0xBFFF and 0x10000..0x7FFFE; the rest stays erased.
    return sent(8, 0xC000) && sent(0x10000, 0x7FFFF);
}

void ExpectOneLostBesideOneCompleted(const std::vector<QJsonObject>& records,
                                     const QString& program, int port, const QString& reason,
                                     qint64 bytesReported, const QString& unit) {
    ASSERT_EQ(records.size(), 2u);
    int lost = 0;
    for (const QJsonObject& record : records) {
        if (record.value("port").toString() == QString("COM%1").arg(port)) {
            ++lost;
            ExpectLostWorkerRecord(record, program, port, reason, bytesReported, unit);
        } else {
            EXPECT_TRUE(record.value("ok").toBool()) << "the other port's download";
        }
    }
    // Of the two records exactly one may be for the lost port; a second one there would make this
    // 2, and none would leave it 0.
    EXPECT_EQ(lost, 1);
}

} // namespace flash_test
