/*
 * Runs a program through a launcher, which is this same executable started again, and brings back
 * its elapsed time and peak memory. The constructor spawns the launcher with the flag and a
 * figures file ahead of the program's own arguments. In that new process Launch spawns the
 * program, reaps it with wait4 and writes the figures file. Back in the benchmark, Wait reaps the
 * launcher, reads the program's status from the launcher's exit code and parses the file.
 */
#include "bench/support/MeasuredChild.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

constexpr const char* LauncherFlag = "--measured-child";

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

std::atomic<pid_t> launched{-1};

// The launcher passes a request to end on to the program it runs.
void PassOn(int signal) {
    const pid_t pid = launched.load();
    // The pid is -1 until the spawn has succeeded, and kill with -1 would signal every process
    // this user may signal.
    if (pid > 0) {
        ::kill(pid, signal);
    }
}

// An exit code of 3 stays 3, and an end by SIGTERM (15) becomes 143. The launcher exits with this
// number, so the benchmark's own call on the launcher's status gives the same number again.
int StatusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int MeasuredChild::Launch(int argc, char** argv) {
    // argv: self --measured-child FIGURES_FILE program args...
    if (argc < 4 || std::strcmp(argv[1], LauncherFlag) != 0) {
        return -1;
    }
    struct sigaction pass {};
    pass.sa_handler = PassOn;
    ::sigaction(SIGTERM, &pass, nullptr);
    ::sigaction(SIGINT, &pass, nullptr);
    // A request to end that comes before the program's pid is known waits until it is.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    ::sigprocmask(SIG_BLOCK, &ending, nullptr);
    // A benchmark that is itself ended (interrupted, or gone on a fault) ends its programs too.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask is inherited across a spawn. Without an empty one the program would start
    // with SIGTERM and SIGINT blocked, and a passed-on request would not end it.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &ending);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const double begun = Now();
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[3], nullptr, &attributes, argv + 3, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        // No figures file is written on this path, so the benchmark sees status 127 with its
        // figures still at 0.
        std::fprintf(stderr, "cannot start %s: %s\n", argv[3], std::strerror(failed));
        return 127;
    }
    launched = pid;
    ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    int status = 0;
    rusage usage{};
    // PassOn is installed without SA_RESTART, so a signal breaks off the wait. The loop resumes
    // it, and the figures are still taken from a program that was asked to end.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double seconds = Now() - begun;
    if (FILE* figures = std::fopen(argv[2], "w")) {
        std::fprintf(figures, "%.6f %ld\n", seconds, usage.ru_maxrss);
        std::fclose(figures);
    }
    return StatusOf(status);
}

MeasuredChild::MeasuredChild(const std::vector<std::string>& argv, const QString& outFile,
                             const std::vector<std::string>& environment)
    : outFile_(outFile), figuresFile_(outFile + ".figures") {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const std::string& mine : environment) {
            // Only the part before '=' is compared, so PATH=/x takes the place of PATH=/usr/bin
            // but leaves PATH_INFO=y alone.
            replaced = replaced || NameOf(mine) == NameOf(entry);
        }
        if (!replaced) {
            entries.push_back(entry);
        }
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    // These pointers lead into the strings of `entries`, so they are taken only once that vector
    // has stopped growing, and it must stay unchanged until the spawn.
    for (std::string& e : entries) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string flag = LauncherFlag;
    std::string figures = figuresFile_.toStdString();
    std::vector<char*> args{self.data(), flag.data(), figures.data()};
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // A file left by an earlier run would otherwise pass for this run's figures if the launcher
    // wrote none.
    QFile::remove(figuresFile_);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is opened as the launcher's standard output, and the program inherits it from
    // there. Standard error stays the benchmark's own.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int failed =
        posix_spawn(&launcher_, self.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv.front().c_str(), std::strerror(failed));
        std::exit(1);
    }
}

MeasuredChild::~MeasuredChild() {
    // StatusOf gives no negative number, so a negative status means the launcher has not been
    // reaped yet.
    if (status_ < 0) {
        Wait();
    }
}

void MeasuredChild::Wait() {
    int status = 0;
    while (::waitpid(launcher_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = StatusOf(status);
    QFile figures(figuresFile_);
    if (figures.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = figures.readAll().simplified().split(' ');
        // With the file absent or incomplete, the time and the peak stay 0.
        if (fields.size() == 2) {
            seconds_ = fields[0].toDouble();
            peakMb_ = fields[1].toDouble() / 1024.0;
        }
    }
}

// The signal goes to the launcher, whose PassOn hands it to the program. Wait is still needed
// afterwards to collect the status and figures.
void MeasuredChild::Terminate() {
    ::kill(launcher_, SIGTERM);
}

QByteArray MeasuredChild::Output() const {
    QFile file(outFile_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace bench
