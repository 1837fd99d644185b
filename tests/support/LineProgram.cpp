/*
 * Runs ulvo-line as a child process, gathers what it prints and reports how it ended. Run() is the
 * short path through the constructor and Finish(); a test that has to act while the program runs
 * keeps the object and waits on its output first. Both waits move new bytes out of QProcess with
 * Read(), and the two byte arrays keep everything since the start.
 */
#include "tests/support/LineProgram.h"

#include "tests/support/PumpUntil.h"
#include "tests/support/Unprivileged.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <sys/types.h>

namespace {

void Start(QProcess& process, const QStringList& arguments) {
    QStringList command;
    for (const std::string& word : Unprivileged::ProgramPrefix()) {
        command << QString::fromStdString(word);
    }
    command << QCoreApplication::applicationDirPath() + "/ulvo-line";
    command << arguments;
    // The first word is the prefix's program, or ulvo-line itself when the prefix is empty.
    const QString program = command.takeFirst();
    process.start(program, command);
    process.waitForStarted(HangCeilingMs);
}

} // namespace

LineProgram::Result LineProgram::Run(const QStringList& arguments) {
    LineProgram program(arguments);
    return program.Finish();
}

LineProgram::LineProgram(const QStringList& arguments) {
    Start(process_, arguments);
}

LineProgram::~LineProgram() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(HangCeilingMs);
    }
}

void LineProgram::Read() {
    out_ += process_.readAllStandardOutput();
    err_ += process_.readAllStandardError();
}

bool LineProgram::WaitForOutput(const QByteArray& text, int count) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        Read();
        // Counts over all output so far, so waiting for a second "ready" needs `count` 2.
        if (Output().count(text) >= count) {
            return true;
        }
        // Tested after Read(), so text printed just before the end still counts.
        if (process_.state() == QProcess::NotRunning || waited.elapsed() > HangCeilingMs) {
            return false;
        }
        // Returns on the first new bytes or when the program ends; the time only catches a hang.
        process_.waitForReadyRead(1000);
    }
}

void LineProgram::Signal(int signal) {
    ::kill(static_cast<pid_t>(process_.processId()), signal);
}

LineProgram::Result LineProgram::Finish() {
    if (!process_.waitForFinished(HangCeilingMs)) {
        process_.kill();
        process_.waitForFinished(HangCeilingMs);
    }
    Read();
    // exitCode() means something only after a normal exit; a program ended by a signal gives -1.
    const int exit = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    return {exit, out_, err_};
}
