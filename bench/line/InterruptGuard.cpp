/*
 * Keeps the server's process id in a file-wide variable, because a signal handler is handed no
 * object. The constructor fills it before installing the handler, and the destructor restores the
 * default actions before clearing it, so one guard at a time is the limit.
 */
#include "bench/line/InterruptGuard.h"

#include <QFile>

#include <csignal>
#include <unistd.h>

namespace {

volatile sig_atomic_t server = 0;

void StopServer(int signal) {
    // To kill, 0 or a negative id means a whole process group.
    if (server > 0) {
        // Immediate shutdown: the benchmark's data is thrown away with its folder anyway.
        ::kill(static_cast<pid_t>(server), SIGQUIT);
    }
    ::_exit(128 + signal);
}

} // namespace

InterruptGuard::InterruptGuard(const QString& dataFolder) {
    QFile pidFile(dataFolder + "/postmaster.pid");
    if (pidFile.open(QIODevice::ReadOnly)) {
        // Text that is no number becomes 0, which the handler skips.
        server = pidFile.readLine().trimmed().toInt();
    }
    struct sigaction stop {};
    stop.sa_handler = StopServer;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &stop, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
}

InterruptGuard::~InterruptGuard() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(signal, SIG_DFL);
    }
    server = 0;
}
