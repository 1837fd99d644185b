// The station with 16 ports downloading at once, each against ulvo-sim as a process of its own
// and through its own ulvo-flash worker, the window shown (offscreen) as in the field.
//
// Figures: the station process's own processor time over the elapsed time (goal under 0.05),
// and the longest time its event loop was blocked, seen as the largest lateness of a 10 ms
// timer (goal under 50 ms). On a loaded machine lateness also holds the time the window waited
// for a processor; the window thread's own processor time between two ticks tells the two apart.
// Workers and controllers are other processes: RUSAGE_SELF does not count them.
//
// Usage: station_bench [--ports N] [--baud B]
//   --ports  how many ports download at once (1..16, default 16)
//   --baud   the controllers' line rate (default 115200; 0 = unpaced, which makes the 32 other
//            processes fight the station for two cores and measures the machine, not the
//            station)
#include "bench/support/ProcessFigures.h"
#include "bench/support/SimFleet.h"
#include "platform/serial/ComPortMap.h"
#include "station/PortTile.h"
#include "station/StationWindow.h"
#include "tests/support/TempDataHome.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double GoalCpuShare = 0.05;
constexpr double GoalBlockMs = 50.0;
constexpr auto Tick = 10ms;
constexpr int EraseMs = 300;

// Processor time of the calling thread: what the window's own thread did, whatever the
// scheduler gave to the other processes meanwhile.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int Usage() {
    std::fprintf(stderr, "usage: station_bench [--ports N] [--baud B]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int ports = 16;
    long baud = 115200;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ports") == 0 && i + 1 < argc) {
            ports = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc) {
            baud = std::atol(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (ports < 1 || ports > 16 || baud < 0) {
        return Usage();
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Private data and state folders: the COM names and the workers' records.
    TempDataHome dataHome;
    QApplication app(argc, argv);
    platform::ComPortMap::setAutoNumbering(false);

    const bench::SimFleet sims(ports, baud, EraseMs, [](int) {
        return std::vector<std::string>{"--exit-after-complete"};
    });

    station::StationWindow window;
    window.Reload();
    window.show();
    if (static_cast<int>(window.Ports().size()) != ports) {
        std::fprintf(stderr, "station_bench: the station lists %zu ports, not %d\n",
                     window.Ports().size(), ports);
        return 1;
    }

    // The event loop's responsiveness: how late a 10 ms timer fires, at worst.
    QElapsedTimer clock;
    double maxLateMs = 0;
    double maxLateAt = 0;
    double sumLateMs = 0;
    long ticks = 0;
    qint64 expectedNs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(Tick);
    double maxTickCpuMs = 0;
    double lastThreadCpu = ThreadCpuSeconds();
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double threadCpu = ThreadCpuSeconds();
        maxTickCpuMs = std::max(maxTickCpuMs, (threadCpu - lastThreadCpu) * 1e3);
        lastThreadCpu = threadCpu;
        const double late = static_cast<double>(now - expectedNs) / 1e6;
        if (late > maxLateMs) {
            maxLateMs = late;
            maxLateAt = static_cast<double>(now) / 1e9;
        }
        sumLateMs += std::max(0.0, late);
        ++ticks;
        expectedNs = now + std::chrono::nanoseconds(Tick).count();
    });
    QObject::connect(&window, &station::StationWindow::AllStopped, &app, &QApplication::quit);

    const bench::CpuTime cpuBefore = bench::ProcessCpu();
    clock.start();
    expectedNs = std::chrono::nanoseconds(Tick).count();
    probe.start();
    QElapsedTimer startAll;
    startAll.start();
    window.StartAll();
    const double startAllMs = static_cast<double>(startAll.nsecsElapsed()) / 1e6;
    QApplication::exec();
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double cpu = (bench::ProcessCpu() - cpuBefore).Total();

    int passed = 0;
    for (int n : window.Ports()) {
        passed += window.Tile(n)->CurrentState() == station::PortTile::State::Passed ? 1 : 0;
    }
    std::printf("station_bench: %d ports, controllers at %s, erase %d ms\n", ports,
                baud == 0 ? "no pacing" : (std::to_string(baud) + " baud").c_str(), EraseMs);
    std::printf("  passed                    %d of %d\n", passed, ports);
    std::printf("  elapsed                   %.2f s\n", elapsed);
    std::printf("  station CPU               %.3f s (user+system, this process only)\n", cpu);
    std::printf("  CPU / elapsed             %.4f  (goal < %.2f)\n", cpu / elapsed, GoalCpuShare);
    std::printf("  event loop blocked, max   %.1f ms (goal < %.0f ms; 10 ms timer lateness)\n",
                maxLateMs, GoalBlockMs);
    std::printf("  window thread CPU between two ticks, max  %.1f ms (the work in one block, "
                "without the waits for a processor)\n",
                maxTickCpuMs);
    std::printf("  longest block at          %.2f s after Start all\n", maxLateAt);
    std::printf("  Start all itself          %.1f ms (%d worker processes started)\n", startAllMs,
                ports);
    std::printf("  timer lateness, mean      %.2f ms over %ld ticks\n",
                ticks ? sumLateMs / static_cast<double>(ticks) : 0.0, ticks);
    return passed == ports ? 0 : 1;
}
