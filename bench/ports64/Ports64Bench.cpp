// A station's worth of ports at the real line rate (ulvo-sim paced at 19200 baud), one run of
// ulvo-flash holding four configurations side by side: one port alone and 64 ports on their
// pseudo-terminals directly, one port and 64 ports through one ser2net (RFC 2217) each; then
// ulvo-station in
// automatic mode (offscreen) on 64 ports. The controllers and ser2net run on other processors
// than the programs (taskset), or they would be what is measured.
//
// Figures: each configuration's download time against the one port's of the same transport
// (goal: at most 1.01; the served ports also against the one direct port, which adds the serial
// server's own hop to every block's round trip and is no cost of the number of ports),
// ulvo-flash's own processor time per port in cores (goal: at most 0.003), the station's per
// port against ulvo-flash's (goal: at most 1.2 times), the peak resident size of each program,
// and whether every download completed. A paced download takes about five minutes; the whole
// benchmark about a quarter of an hour. Prints figures and exits 1 when a goal is missed or a
// download fails; not a test.
//
//   ports64_bench [--ports N] [--baud B] [--program-cores LIST] [--controller-cores LIST]
//                 [--ser2net-option LINE]... [--no-station]
//     --ports             ports per configuration (default 64)
//     --baud              the controllers' line rate (default 19200; 0 = unpaced, for a quick
//                         look: the figures then measure the machine)
//     --program-cores     processors for ulvo-flash, ulvo-station and the workers (default 0-3)
//     --controller-cores  processors for the controllers and ser2net (default 4-14)
//     --ser2net-option    a line for ser2net's connections ("chardelay: false"); may be given
//                         more than once
//     --no-station        ulvo-flash's run only
#include "bench/network/FlashBatch.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/SimFleet.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/TempDataHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double GoalRatio = 1.01;
constexpr double GoalCoresPerPort = 0.003;
constexpr double GoalStationToFlash = 1.2;
constexpr auto RunLimit = 30min;

const char* const OnePort = "one port";
const char* const Direct = "direct";
const char* const Served = "through one ser2net";
const char* const OneServed = "one port through ser2net";

struct Options {
    int ports = 64;
    unsigned baud = 19200;
    std::string programCores = "0-3";
    std::string controllerCores = "4-14";
    std::vector<std::string> ser2netOptions;
    bool station = true;
};

bool Pin(const std::string& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t at = 0; at < cores.size();) {
        const std::size_t comma = cores.find(',', at);
        const std::string item = cores.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        const int from = std::atoi(item.c_str());
        const int to = dash == std::string::npos ? from : std::atoi(item.c_str() + dash + 1);
        for (int n = from; n <= to; ++n) {
            CPU_SET(n, &set);
        }
        at = comma == std::string::npos ? cores.size() : comma + 1;
    }
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct StationFigures {
    int completed = 0;
    double wall = 0;
    double cpu = 0;
    long peakKb = 0;
    bool ended = false;
};

int CountCompleted(const std::string& recordsFile) {
    QFile file(QString::fromStdString(recordsFile));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return static_cast<int>(file.readAll().count("\"outcome\":\"completed\""));
}

// The station on `ports` controllers, in automatic mode from the start, until every port has
// its record.
StationFigures RunStation(const Options& options) {
    TempDataHome home;
    const bench::SimFleet sims(options.ports, options.baud, 1500, [](int) {
        return std::vector<std::string>{"--exit-after-complete"};
    });
    StationFigures figures;
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ULVO_AUTO_COM", "0");
    station.setProcessEnvironment(environment);
    station.setProgram("taskset");
    station.setArguments({"-c", QString::fromStdString(options.programCores),
                          QCoreApplication::applicationDirPath() + "/ulvo-station", "--autostart"});
    station.setStandardOutputFile(QProcess::nullDevice());
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const std::string records = home.RecordsFile();
    const QString folder = QString::fromStdString(records.substr(0, records.rfind('/')));
    QFileSystemWatcher watcher;
    QEventLoop loop;
    const auto look = [&] {
        if (!watcher.files().contains(QString::fromStdString(records)) &&
            QFile::exists(QString::fromStdString(records))) {
            watcher.addPath(QString::fromStdString(records));
        }
        figures.completed = CountCompleted(records);
        if (figures.completed >= options.ports) {
            loop.quit();
        }
    };
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, look);
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, look);
    QObject::connect(&station, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer sampler;
    sampler.setInterval(500);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const bench::ProcessSample sample =
            bench::SampleProcess(static_cast<pid_t>(station.processId()));
        if (sample.valid) {
            figures.cpu = sample.cpuSeconds;
            figures.peakKb = std::max(figures.peakKb, sample.peakKb);
        }
        // The state folder is made by the first record.
        if (watcher.directories().isEmpty() && QFile::exists(folder)) {
            watcher.addPath(folder);
            look();
        }
    });
    QTimer::singleShot(RunLimit, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    station.start();
    sampler.start();
    loop.exec();
    figures.wall = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    // The last figures, taken now that every download is over.
    const bench::ProcessSample sample =
        bench::SampleProcess(static_cast<pid_t>(station.processId()));
    if (sample.valid) {
        figures.cpu = sample.cpuSeconds;
        figures.peakKb = std::max(figures.peakKb, sample.peakKb);
    }
    figures.ended = figures.completed >= options.ports;
    station.terminate();
    if (!station.waitForFinished(10000)) {
        station.kill();
        station.waitForFinished(10000);
    }
    return figures;
}

int Usage() {
    std::fprintf(stderr, "usage: ports64_bench [--ports N] [--baud B] [--program-cores LIST] "
                         "[--controller-cores LIST] [--ser2net-option LINE]... "
                         "[--no-station]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (std::strcmp(argv[i], "--ports") == 0 && more) {
            options.ports = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--baud") == 0 && more) {
            options.baud = static_cast<unsigned>(std::atol(argv[++i]));
        } else if (std::strcmp(argv[i], "--program-cores") == 0 && more) {
            options.programCores = argv[++i];
        } else if (std::strcmp(argv[i], "--controller-cores") == 0 && more) {
            options.controllerCores = argv[++i];
        } else if (std::strcmp(argv[i], "--ser2net-option") == 0 && more) {
            options.ser2netOptions.push_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-station") == 0) {
            options.station = false;
        } else {
            return Usage();
        }
    }
    if (options.ports < 1 || options.ports > 127) {
        return Usage();
    }
    QCoreApplication app(argc, argv);
    if (const std::string machine = TempConfigHome::MachineSystemFile(); !machine.empty()) {
        std::fprintf(stderr, "ports64_bench: %s\n", machine.c_str());
        return 1;
    }
    // The COM names of one run: the one port's and the direct ports'.
    TempConfigHome config;
    TempConfigHome::Write(config.UserFile(),
                          QByteArray("[ports]\nhighest=") + QByteArray::number(options.ports + 1));
    // Everything this process starts (the controllers, ser2net) runs there; the programs are
    // started on their own processors.
    if (!Pin(options.controllerCores)) {
        std::fprintf(stderr, "ports64_bench: cannot run on processors %s\n",
                     options.controllerCores.c_str());
        return 1;
    }

    bench::FlashBatch batch(options.baud, std::nullopt);
    batch.setProgramCores(options.programCores);
    batch.AddDirect(OnePort, 1);
    batch.AddDirect(Direct, options.ports);
    batch.AddServed(OneServed, 1, Ser2netServer::Accepter::Rfc2217, options.ser2netOptions);
    batch.AddServed(Served, options.ports, Ser2netServer::Accepter::Rfc2217,
                    options.ser2netOptions);
    const bool flashEnded = batch.Run(std::chrono::duration_cast<std::chrono::seconds>(RunLimit));
    const int lanes = static_cast<int>(batch.Lanes().size());
    int completed = 0;
    for (const auto& lane : batch.Lanes()) {
        completed += lane.ok ? 1 : 0;
    }
    const double one = batch.Of(OnePort).front().elapsed;
    const double oneServed = batch.Of(OneServed).front().elapsed;
    std::printf("ports64_bench: controllers at %u baud on processors %s, programs on %s\n",
                options.baud, options.controllerCores.c_str(), options.programCores.c_str());
    for (const std::string& line : options.ser2netOptions) {
        std::printf("  ser2net's connections with \"%s\"\n", line.c_str());
    }
    std::printf("ulvo-flash, one run of %d ports (exit %d, %.1f s): %d of %d completed\n", lanes,
                batch.ExitStatus(), batch.Wall(), completed, lanes);
    std::printf("  one port alone            %.2f s\n", one);
    std::printf("  one port through ser2net  %.2f s (%.4f times the direct one)\n", oneServed,
                one > 0 ? oneServed / one : 0);
    bool met = flashEnded && completed == lanes;
    for (const char* configuration : {Direct, Served}) {
        const double base = configuration == Direct ? one : oneServed;
        std::vector<double> times;
        for (const auto& lane : batch.Of(configuration)) {
            times.push_back(lane.elapsed);
        }
        const double median = Median(times);
        const double worst = *std::max_element(times.begin(), times.end());
        const double ratio = base > 0 ? median / base : 0;
        met = met && ratio <= GoalRatio;
        std::printf("  %d ports %-20s median %.2f s, longest %.2f s: ratio %.4f (longest %.4f; "
                    "goal <= %.2f) to one port of the same; %.4f to the direct one\n",
                    options.ports, configuration, median, worst, ratio, base > 0 ? worst / base : 0,
                    GoalRatio, one > 0 ? median / one : 0);
    }
    const double flashPerPort = batch.ToolCpu() / batch.Wall() / lanes;
    met = met && flashPerPort <= GoalCoresPerPort;
    std::printf("  ulvo-flash's own CPU      %.2f s over %.1f s: %.5f of a core per port (goal <= "
                "%.3f)\n",
                batch.ToolCpu(), batch.Wall(), flashPerPort, GoalCoresPerPort);
    std::printf("  ulvo-flash's peak memory  %.1f MiB\n",
                static_cast<double>(batch.ToolPeakKb()) / 1024.0);

    if (!options.station) {
        std::printf("goals %s\n", met ? "met" : "missed");
        return met ? 0 : 1;
    }
    const StationFigures station = RunStation(options);
    const double stationPerPort = station.cpu / station.wall / options.ports;
    met =
        met && station.ended && stationPerPort <= GoalStationToFlash * std::max(flashPerPort, 1e-9);
    std::printf("ulvo-station, %d ports in automatic mode: %d of %d completed in %.1f s\n",
                options.ports, station.completed, options.ports, station.wall);
    std::printf("  station's own CPU         %.2f s: %.5f of a core per port, %.2f times "
                "ulvo-flash's (goal <= %.1f)\n",
                station.cpu, stationPerPort, stationPerPort / std::max(flashPerPort, 1e-9),
                GoalStationToFlash);
    std::printf("  station's peak memory     %.1f MiB\n",
                static_cast<double>(station.peakKb) / 1024.0);
    std::printf("goals %s\n", met ? "met" : "missed");
    return met ? 0 : 1;
}
