#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// A program run as a child process, and what it cost: elapsed time from its start to its end
// and its peak resident memory (wait4's ru_maxrss: the largest of the process and of the
// children it waited for).
//
// The kernel gives a process started by vfork and exec (posix_spawn) the peak of the memory it
// shared until its exec: the benchmark's own, which can be far larger than the child's. So the
// child is started by a small launcher, this same benchmark executed afresh, which starts the
// program, waits for it and hands its figures back: the launcher's fresh memory is all the
// program is charged with from before its exec. A benchmark using this calls Launch first thing
// in main.
class MeasuredChild {
public:
    // Starts argv[0] (looked up on PATH) with this process's environment, the NAME=VALUE
    // entries of `environment` added or in place of the same names, and its standard output
    // into `outFile`. Exits the benchmark when it cannot be started.
    MeasuredChild(const std::vector<std::string>& argv, const QString& outFile,
                  const std::vector<std::string>& environment = {});
    MeasuredChild(const MeasuredChild&) = delete;
    MeasuredChild& operator=(const MeasuredChild&) = delete;
    // Waits for the child when Wait was not called, so none outlives the benchmark.
    ~MeasuredChild();

    // When this process is a launcher (its arguments say so), runs the program and returns the
    // exit status to end with; otherwise -1 at once.
    static int Launch(int argc, char** argv);

    // Waits for it to end and takes its figures.
    void Wait();
    // Asks it to end (SIGTERM), as systemd stops a service.
    void Terminate();

    double Seconds() const { return seconds_; }
    double PeakMb() const { return peakMb_; }
    // The exit status, or 128 + the signal that ended it.
    int Status() const { return status_; }
    // What it wrote on its standard output.
    QByteArray Output() const;

private:
    QString outFile_;
    QString figuresFile_;
    pid_t launcher_ = -1;
    double seconds_ = 0;
    double peakMb_ = 0;
    int status_ = -1;
};

} // namespace bench
