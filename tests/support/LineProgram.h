#pragma once

#include "tests/support/NoCopy.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// ulvo-line as a process from the tests' folder (build/bin), run as an ordinary user runs it:
// under root through Unprivileged::ProgramPrefix(), without the privileges that open any file.
// Its environment is the test's, so the state and configuration folders the test set hold.
class LineProgram : NoCopy {
public:
    struct Result {
        int exit = -1;
        QByteArray out;
        QByteArray err;
    };

    // Runs it to its end (the hang ceiling only catches a hang).
    static Result Run(const QStringList& arguments);

    // Starts it and leaves it running, as `forward` runs until stopped.
    explicit LineProgram(const QStringList& arguments);
    // Kills it if it still runs.
    ~LineProgram();

    // Until its output (standard output and error together) holds `text` `count` times; false
    // when it ended first or at the hang ceiling.
    bool WaitForOutput(const QByteArray& text, int count = 1);
    qint64 Pid() const { return process_.processId(); }
    void Signal(int signal);
    // Waits for its end: its exit status and everything it wrote.
    Result Finish();
    QByteArray Output() const { return out_ + err_; }

private:
    void Read();

    QProcess process_;
    QByteArray out_;
    QByteArray err_;
};
