// ulvo-flash on many ports at once against ulvo-sim processes, each on its own
// pseudo-terminal: how much slower 8 ports are than one, what the workers cost in processor
// time and memory, and 16 ports unpaced. The 1-port and 8-port runs go side by side in rounds
// (a warm-up, then each round in turn order, see bench::Rounds) and the ratio is taken between
// their medians. Prints figures and exits 1 when a goal is missed or a run fails; not a test.
//
//   flash_bench [--baud N] [--rounds N]
//     --baud    the controllers' line rate (default 115200: the real line's 19200 gives the
//               same ratios but takes five minutes a run; 0 = unpaced, which shows the output
//               in seconds but measures the two cores, not the ports)
//     --rounds  rounds of the 1-port and 8-port runs (at least 3, default 3)
#include "bench/support/ProcessFigures.h"
#include "bench/support/Rounds.h"
#include "bench/support/SimProcess.h"
#include "tests/support/TempDataHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double GoalEightToOne = 1.02;
constexpr const char* OnePort = "1 port alone";
constexpr const char* EightPorts = "8 ports in parallel";

struct WorkerFigures {
    double cpuSeconds = 0;
    long peakRssKb = 0;
};

struct RunFigures {
    int exitStatus = -1;
    double elapsed = 0;
    double toolAndWorkersCpu = 0;         // ulvo-flash with its reaped workers, exact (wait4)
    std::map<int, WorkerFigures> workers; // by pid, sampled from /proc while they ran
};

std::string Read(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Children of `parent` and their CPU seconds (utime + stime) and peak resident size so far.
void Sample(pid_t parent, std::map<int, WorkerFigures>& workers) {
    static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number) {
            continue;
        }
        const std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // Fields after the name: state ppid ... utime (14th) stime (15th).
        std::vector<std::string> fields;
        std::size_t at = close + 2;
        while (at < stat.size()) {
            const auto space = stat.find(' ', at);
            fields.push_back(stat.substr(at, space - at));
            if (space == std::string::npos) {
                break;
            }
            at = space + 1;
        }
        if (fields.size() < 13 || std::atoi(fields[1].c_str()) != parent) {
            continue;
        }
        WorkerFigures& w = workers[pid];
        w.cpuSeconds = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
        const std::string status = Read("/proc/" + std::to_string(pid) + "/status");
        if (const auto hwm = status.find("VmHWM:"); hwm != std::string::npos) {
            w.peakRssKb = std::max(w.peakRssKb, std::atol(status.c_str() + hwm + 6));
        }
    }
}

RunFigures RunFlash(const std::string& exe, const std::vector<std::string>& ports) {
    std::vector<std::string> args{exe, "--json"};
    args.insert(args.end(), ports.begin(), ports.end());
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    RunFigures figures;
    pid_t pid = -1;
    const auto start = Clock::now();
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        return figures;
    }
    posix_spawn_file_actions_destroy(&actions);
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            figures.elapsed = bench::Seconds(Clock::now() - start);
            figures.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            figures.toolAndWorkersCpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                                        usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
            return figures;
        }
        Sample(pid, figures.workers);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<std::string> Ports(int count) {
    std::vector<std::string> ports;
    for (int n = 1; n <= count; ++n) {
        ports.push_back("COM" + std::to_string(n));
    }
    return ports;
}

struct Sims {
    Sims(const std::string& exe, int count, unsigned baud) {
        for (int n = 1; n <= count; ++n) {
            sims.push_back(std::make_unique<bench::SimProcess>(
                exe, std::vector<std::string>{"--port", "COM" + std::to_string(n), "--baud",
                                              std::to_string(baud), "--erase-ms", "0"}));
        }
    }
    std::vector<std::unique_ptr<bench::SimProcess>> sims;
};

struct WorkerTotals {
    double cpuSeconds = 0;
    long largestPeakKb = 0;
};

WorkerTotals Totals(const RunFigures& f) {
    WorkerTotals t;
    for (const auto& [pid, w] : f.workers) {
        t.cpuSeconds += w.cpuSeconds;
        t.largestPeakKb = std::max(t.largestPeakKb, w.peakRssKb);
    }
    return t;
}

// One run of ulvo-flash on `ports` ports against as many fresh controllers, as a line of a
// round. `allExited` turns false when ulvo-flash reports a failure.
bench::Sample RunPorts(const std::string& flash, const std::string& sim, int ports, unsigned baud,
                       bool& allExited) {
    RunFigures f;
    {
        Sims sims(sim, ports, baud);
        f = RunFlash(flash, Ports(ports));
    }
    allExited = allExited && f.exitStatus == 0;
    const WorkerTotals t = Totals(f);
    bench::Sample s;
    s.Add("elapsed", f.elapsed, 2, "s");
    s.Add("CPU workers", t.cpuSeconds, 3, "s");
    s.Add("CPU exact", f.toolAndWorkersCpu, 3, "s");
    s.Add("workers per port", t.cpuSeconds / f.elapsed / ports, 5);
    s.Add("exact per port", f.toolAndWorkersCpu / f.elapsed / ports, 5);
    s.Add("largest worker", t.largestPeakKb / 1024.0, 1, "MB");
    s.remark = "exit " + std::to_string(f.exitStatus) + (f.exitStatus == 0 ? "" : " FAILED") +
               ", " + std::to_string(f.workers.size()) + " workers seen";
    return s;
}

void Print(const char* what, const RunFigures& f, int ports) {
    const WorkerTotals t = Totals(f);
    const double workerCpu = t.cpuSeconds;
    const long peak = t.largestPeakKb;
    std::printf("%s: exit %d, elapsed %.2f s, %zu workers seen\n", what, f.exitStatus, f.elapsed,
                f.workers.size());
    std::printf("  CPU, workers (sampled):            %.3f s = %.5f of elapsed per port\n",
                workerCpu, workerCpu / f.elapsed / ports);
    std::printf("  CPU, ulvo-flash + workers (exact): %.3f s = %.5f of elapsed per port\n",
                f.toolAndWorkersCpu, f.toolAndWorkersCpu / f.elapsed / ports);
    std::printf("  peak resident memory, largest worker: %.1f MB\n", peak / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    unsigned baud = 115200;
    int roundCount = bench::Rounds::MinimumRounds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc) {
            baud = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (!bench::Rounds::TakeOption(argc, argv, i, roundCount)) {
            std::fprintf(stderr, "usage: flash_bench [--baud N] [--rounds N]   (rounds >= %d)\n",
                         bench::Rounds::MinimumRounds);
            return 2;
        }
    }
    const std::string dir = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath().toStdString();
    const std::string flash = dir + "/ulvo-flash";
    const std::string sim = dir + "/ulvo-sim";
    TempDataHome data;
    QTemporaryDir state;
    setenv("XDG_STATE_HOME", state.path().toLocal8Bit().constData(), 1);

    std::printf("flash_bench: ulvo-flash against ulvo-sim processes paced at %u baud, erase 0 "
                "ms; %u cores\n",
                baud, std::thread::hardware_concurrency());
    std::printf("  CPU workers: the workers' processor time, sampled from /proc while they ran; "
                "CPU exact: ulvo-flash with its reaped workers (wait4); per port: that CPU / "
                "elapsed / ports; largest worker: its peak resident memory\n");
    bool allExited = true;
    double ratio = 0;
    try {
        bench::Rounds rounds(roundCount);
        rounds.Add(OnePort, [&] { return RunPorts(flash, sim, 1, baud, allExited); });
        rounds.Add(EightPorts, [&] { return RunPorts(flash, sim, 8, baud, allExited); });
        rounds.Run();
        ratio = rounds.Median(EightPorts, "elapsed") / rounds.Median(OnePort, "elapsed");
    } catch (const std::exception& e) {
        std::printf("flash_bench: FAILED: %s\n", e.what());
        return 1;
    }
    // Unpaced, the controllers and workers take turns on the machine's cores, so the ratio
    // measures the cores, not how the ports share the tool: the goal is judged paced only.
    const bool ratioOk = baud == 0 || ratio <= GoalEightToOne;
    std::printf("  elapsed 8 ports / 1 port, medians: %.3f (goal <= %.2f: %s)\n", ratio,
                GoalEightToOne,
                baud == 0 ? "not judged unpaced"
                : ratioOk ? "MET"
                          : "MISSED");

    RunFigures sixteen;
    {
        Sims sims(sim, 16, 0);
        sixteen = RunFlash(flash, Ports(16));
    }
    Print("16 ports unpaced", sixteen, 16);
    std::printf("  all complete: %s (exit %d), total elapsed %.2f s\n",
                sixteen.exitStatus == 0 ? "yes" : "NO", sixteen.exitStatus, sixteen.elapsed);
    // Every run of ulvo-flash, the warm-up included, records each of its ports once.
    const long long expected = (1 + 8) * (roundCount + 1) + 16;
    long long written = -1;
    QFile records(state.path() + "/ulvo/downloads.jsonl");
    if (records.open(QIODevice::ReadOnly)) {
        written = static_cast<long long>(records.readAll().count('\n'));
    }
    const bool recordsOk = written == expected;
    std::printf("records written: %lld (expected %lld: %s)\n", written, expected,
                recordsOk ? "MET" : "MISSED");
    const bool allMet = ratioOk && allExited && sixteen.exitStatus == 0 && recordsOk;
    std::printf("\nall goals %s\n", allMet ? "met" : "NOT met");
    return allMet ? 0 : 1;
}
