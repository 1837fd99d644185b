/*
 * Runs the simulator and ulvo-flash as real child processes for tests and collects what they
 * print, write and leave behind. A Sim is ready once its constructor has seen the banner, and
 * stopping it returns all output gathered so far. TempStateHome redirects the state folder through
 * the environment, so it must exist before the processes that should inherit it are started. The
 * same folder then tells a test's own workers from others when living processes are counted.
 */
#include "tests/flash/FlashProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace flash_test {

// The programs are expected beside the test executable. Qt needs a QCoreApplication object to find
// that folder.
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
    // A wait that times out is not the end: a slow simulator is asked again each second, up to 30
    // seconds in all. The loop gives up early only when the process is no longer running.
    while (!output_.contains('\n') && waited.elapsed() < 30000) {
        if (!process_.waitForReadyRead(1000) && process_.state() == QProcess::NotRunning) {
            break;
        }
        output_ += QString::fromUtf8(process_.readAll());
    }
    // An EXPECT, as gtest's ASSERT macros cannot be used in a constructor. A test goes on after
    // this failure.
    EXPECT_TRUE(output_.contains("controller on")) << output_.toStdString();
}

Sim::~Sim() {
    Stop();
}

// May be called more than once: after the first call the process is not running, and the stored
// output is simply returned. The destructor relies on this.
QString Sim::Stop() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(30000)) {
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

// qgetenv gives an empty array both for an unset and for an empty variable, so a separate flag
// remembers which it was. Both are read before the variable is overwritten.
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

// Empty lines are skipped, so the newline after the last event adds nothing: "{}\n" gives one
// event and no unparsed line. Valid JSON that is not an object, such as "[1]", counts as unparsed.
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

RunResult RunFlash(const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.start(ProgramPath("ulvo-flash"), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << "ulvo-flash did not end in time";
    }
    // exitCode() means something only after a normal exit, so a crashed or killed run is given as
    // -1.
    const int exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ParseRun(exit, process.readAllStandardOutput(), process.readAllStandardError());
}

int WorkersAlive(const std::string& stateFolder) {
    int alive = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray command = cmdline.readAll();
        // The kernel separates the arguments in cmdline with NUL bytes, so the two words are
        // looked for one by one; "ulvo-flash --worker" with a space would not match.
        if (!command.contains("ulvo-flash") || !command.contains("--worker")) {
            continue;
        }
        QFile environ("/proc/" + pid + "/environ");
        // A process that has ended meanwhile, or whose environment may not be read, is not
        // counted.
        if (environ.open(QIODevice::ReadOnly) &&
            environ.readAll().contains(QByteArray::fromStdString(stateFolder))) {
            ++alive;
        }
    }
    return alive;
}

} // namespace flash_test
