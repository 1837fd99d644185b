#pragma once

#include <QString>

// Stops the benchmark's own database server when the benchmark is interrupted or ended
// (SIGINT, SIGTERM, SIGHUP) before the server's owner could stop it, so no server outlives the
// run; the programs it started end with it (MeasuredChild). A closed standard output (the run
// piped into head) is ignored, so the run goes on to its end and stops the server itself.
class InterruptGuard {
public:
    // `dataFolder`: the server's data folder, whose postmaster.pid names the server.
    explicit InterruptGuard(const QString& dataFolder);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};
