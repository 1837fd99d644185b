// Start-up of the program's window: from process start until the window has been painted for the
// first time, and the resident memory after two seconds of idling. The benchmark starts itself
// again as a child that does exactly what the program's main does (application, window,
// Form_Load, show), so the time the parent sees covers exec, dynamic loading and everything else;
// the child also reports its own figure from the kernel's record of when it started.
//
// COM1 is mapped to a pseudo-terminal the parent holds, so start-up opens a port as in the field.
// Platforms: offscreen always, and the X server in DISPLAY (xcb) when one is set, e.g.
//   xvfb-run -a startup_bench
// Usage: startup_bench [--runs N]
#include "bench/support/ProcessFigures.h"
#include "bench/support/Rounds.h"
#include "window/BootLoader.h"
#include "window/ErrorReport.h"
#include "link/TComm.h"
#include "platform/serial/ComPortMap.h"
#include "tests/support/TempDataHome.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

// The parent process runs one child at a time on each platform and judges the slowest and largest
// of its runs against the goals. A child sends two text lines, SHOWN at its first paint and MEMORY
// after the idle time, through its standard output, which RunChild has turned into a pipe.
// RunChild stamps the arrival of the first on its own clock, and Field picks the numbers out of
// both by key, so the keys printed in Child and those asked for in RunChild must agree. Parent
// gathers the samples, and the exit status tells whether the goals were met.
extern char** environ;

namespace {

constexpr double GoalSeconds = 1.0;
// Compared strictly after dividing kB by 1024, so 61440 kB is exactly 60 MB and already misses.
constexpr double GoalRssMb = 60.0;
constexpr int IdleMs = 2000;

// The kernel counts a process's start time from boot with suspended time included, and this clock
// does the same, so the two can be subtracted. A monotonic clock would drift from it after a
// suspend.
double BootSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// When the kernel started this process, in seconds since boot (resolution one clock tick).
double ProcessStartBootSeconds() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; fields are counted after its closing parenthesis.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // What follows the parenthesis and its blank is field 3, the state. Twenty reads end on field
    // 22, the start time in clock ticks, which stays in the string.
    for (int i = 3; i <= 22; ++i) {
        rest >> field;
    }
    // With 100 ticks a second, a field of 123456 gives 1234.56 s.
    return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- child: the program's own start-up -------------------------------------------------------

class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> done) : done_(std::move(done)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the first paint counts; later repaints pass through without starting the callback
        // again.
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // The whole window is painted and flushed in the same pass as this event; a zero
            // timer runs right after that pass.
            QTimer::singleShot(0, done_);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> done_;
    bool seen_ = false;
};

int Child(int argc, char** argv) {
    // Taken before /proc is read, so the cost of that reading falls into main_to_app and not into
    // start_to_main.
    const double mainEntered = BootSeconds();
    const double started = ProcessStartBootSeconds();
    // The machine's own serial devices are never looked at, let alone numbered.
    platform::ComPortMap::setAutoNumbering(false);

    QApplication app(argc, argv);
    QApplication::setApplicationName("UlvoBootLoader");
    const double appReady = BootSeconds();
    BootLoader window;
    const double constructed = BootSeconds();
    RunHandler([&window] { window.Form_Load(); });
    const double loaded = BootSeconds();
    double painted = 0;
    FirstPaint watcher([&] {
        painted = BootSeconds();
        const bool open = window.Link() && window.Link()->PortOpen();
        // The first five figures are consecutive stretches that add up to start_to_paint, apart
        // from rounding.
        std::printf("SHOWN start_to_main=%.4f main_to_app=%.4f app_to_window=%.4f "
                    "form_load=%.4f show_to_paint=%.4f start_to_paint=%.4f port_open=%d "
                    "platform=%s\n",
                    mainEntered - started, appReady - mainEntered, constructed - appReady,
                    loaded - constructed, painted - loaded, painted - started, open ? 1 : 0,
                    qPrintable(QGuiApplication::platformName()));
        // Output to a pipe is buffered in full. Unflushed, the line would reach the parent much
        // later and spoil the time it measures.
        std::fflush(stdout);
        // The idle time runs from the first paint, and memory is read before quitting, while the
        // window still exists.
        QTimer::singleShot(IdleMs, [] {
            std::printf("MEMORY rss_kb=%ld hwm_kb=%ld\n", bench::StatusKb("VmRSS"),
                        bench::StatusKb("VmHWM"));
            std::fflush(stdout);
            QApplication::quit();
        });
    });
    // Installed before the window is shown, so that the first paint cannot be missed.
    window.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}

// ---- parent: start the child, time it, collect its figures ------------------------------------

struct Sample {
    // Seconds on the parent's clock from just before the spawn to the read that completed the
    // SHOWN line.
    double spawnToShown = 0;
    std::string shownLine;
    // Stays negative until a MEMORY line arrives, which RunChild takes as a child that never
    // reported.
    long rssKb = -1;
    long hwmKb = -1;
    double childStartToPaint = 0;
    bool portOpen = false;
};

// Gives -1 for a missing key. In "MEMORY rss_kb=51200 hwm_kb=52000" the key rss_kb is found at 7,
// the number starts at 7 + 6 + 1 = 14, and the conversion stops at the blank after it.
double Field(const std::string& line, const std::string& key) {
    const auto at = line.find(key + "=");
    return at == std::string::npos ? -1 : std::stod(line.substr(at + key.size() + 1));
}

Sample RunChild(const std::string& self, const std::string& platform) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; only the copy made as its standard
    // output survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // An inherited platform setting is dropped so that the one added below is the only one.
        // The 16 characters include the equals sign, so longer names with the same beginning are
        // kept.
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("QT_QPA_PLATFORM=" + platform);
    // These pointers lead into the strings of env, which must not grow or change from here until
    // the spawn.
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char childFlag[] = "--child";
    std::vector<char*> argv{const_cast<char*>(self.c_str()), childFlag, nullptr};

    pid_t pid = -1;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held its own write end, a child that died would never show as end of file
    // and the loop would wait for the deadline.
    close(fds[1]);
    // posix_spawn returns the error number itself, so rc is what gets turned into text, not errno.
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error(std::string("cannot start the child: ") + std::strerror(rc));
    }

    Sample s;
    std::string pending;
    // One limit for the child's whole run; the time left is worked out again before each poll, so
    // steady output does not extend it.
    const auto deadline = t0 + std::chrono::seconds(30);
    bool done = false;
    while (!done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            // Without the kill, the waitpid below could block on a child that hangs.
            kill(pid, SIGKILL);
            break;
        }
        char buffer[1024];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        // Stamped right after the read, so that splitting and parsing lines adds nothing to the
        // figure.
        const auto now = std::chrono::steady_clock::now();
        if (n <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        // A read may bring part of a line or several at once. Whole lines are cut off the front
        // and a remainder waits for the next read.
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line.rfind("SHOWN", 0) == 0) {
                s.spawnToShown = bench::Seconds(now - t0);
                s.shownLine = line;
                s.childStartToPaint = Field(line, "start_to_paint");
                s.portOpen = Field(line, "port_open") == 1;
            } else if (line.rfind("MEMORY", 0) == 0) {
                s.rssKb = static_cast<long>(Field(line, "rss_kb"));
                s.hwmKb = static_cast<long>(Field(line, "hwm_kb"));
                done = true;
            }
        }
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child and also keeps runs apart: the next one starts only after this one has
    // ended.
    waitpid(pid, &status, 0);
    // A child that painted but ended before its memory line fails as well, so a returned sample
    // holds both lines.
    if (s.shownLine.empty() || s.rssKb < 0) {
        throw std::runtime_error("the child on " + platform + " never reported (status " +
                                 std::to_string(status) + ")");
    }
    return s;
}

int Parent(int runs) {
    TempDataHome home;
    // COM1 stands for the controller's adapter: a pseudo-terminal held open for the children.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::printf("startup_bench: FAILED: no pseudo-terminal\n");
        return 1;
    }
    const std::string device = ptsname(master);
    const std::string link = home.PortsDir() + "/COM1";
    if (symlink(device.c_str(), link.c_str()) != 0) {
        std::printf("startup_bench: FAILED: cannot map COM1: %s\n", std::strerror(errno));
        return 1;
    }

    char selfPath[4096] = {};
    // One byte is held back because readlink writes no terminator; the zeroed buffer supplies it.
    if (readlink("/proc/self/exe", selfPath, sizeof selfPath - 1) <= 0) {
        return 1;
    }
    std::vector<std::string> platforms{"offscreen"};
    if (const char* display = std::getenv("DISPLAY"); display && *display) {
        platforms.push_back("xcb");
    } else {
        std::printf("(no DISPLAY: xcb not measured; run under `xvfb-run -a` for it)\n");
    }

    std::printf("startup_bench: process start -> first paint of the BootLoader window "
                "(Form_Load + show), COM1 -> %s; %d runs per platform\n\n",
                device.c_str(), runs);
    bool allMet = true;
    for (const std::string& platform : platforms) {
        std::printf("[%s]\n", platform.c_str());
        // One entry per completed run in each. main asks for at least one run and a failed run
        // skips the summary, so the maxima and front() below have something to read.
        std::vector<double> spawn, child, rss, hwm;
        bool portsOpen = true;
        try {
            for (int i = 0; i < runs; ++i) {
                const Sample s = RunChild(selfPath, platform);
                // The offset of 6 skips "SHOWN " at the start of the line.
                std::printf("  run %d: spawn->painted %.1f ms; %s; VmRSS %.1f MB\n", i + 1,
                            s.spawnToShown * 1000, s.shownLine.c_str() + 6, s.rssKb / 1024.0);
                spawn.push_back(s.spawnToShown);
                child.push_back(s.childStartToPaint);
                rss.push_back(s.rssKb / 1024.0);
                hwm.push_back(s.hwmKb / 1024.0);
                portsOpen = portsOpen && s.portOpen;
            }
        } catch (const std::exception& e) {
            std::printf("  FAILED: %s\n", e.what());
            allMet = false;
            continue;
        }
        // The worst run decides, not the median: four runs at 400 ms and one at 1100 ms miss the
        // goal of 1000 ms.
        const double worst = *std::max_element(spawn.begin(), spawn.end());
        const double worstRss = *std::max_element(rss.begin(), rss.end());
        const bool timeOk = worst < GoalSeconds;
        const bool rssOk = worstRss < GoalRssMb;
        // A port that was not open in some run fails the benchmark even when time and memory are
        // within their goals.
        allMet = allMet && timeOk && rssOk && portsOpen;
        std::printf("  start-up, spawn -> painted (parent's clock): median %.1f ms, first %.1f ms, "
                    "max %.1f ms   (goal < %.0f ms: %s)\n",
                    bench::Rounds::MedianOf(spawn) * 1000, spawn.front() * 1000, worst * 1000,
                    GoalSeconds * 1000, timeOk ? "MET" : "MISSED");
        std::printf("  start-up, kernel start time -> painted (child's clock, 10 ms ticks): "
                    "median %.0f ms\n",
                    bench::Rounds::MedianOf(child) * 1000);
        std::printf("  resident memory after %d s idle: median %.1f MB, max %.1f MB (VmHWM max "
                    "%.1f MB)   (goal < %.0f MB: %s)\n",
                    IdleMs / 1000, bench::Rounds::MedianOf(rss), worstRss,
                    *std::max_element(hwm.begin(), hwm.end()), GoalRssMb, rssOk ? "MET" : "MISSED");
        std::printf("  COM1 opened at start-up in every run: %s\n\n", portsOpen ? "yes" : "NO");
    }
    // Held until the last run, since closing the master hangs up the device behind COM1.
    close(master);
    std::printf("all goals %s\n", allMet ? "met" : "NOT met");
    return allMet ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Checked before the options, which would reject the flag; RunChild passes it as the first
    // argument.
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
        return Child(argc, argv);
    }
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            // Text that is no number converts to 0 and is raised to 1, as are negative counts. A
            // --runs without a value falls through to the usage message.
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: startup_bench [--runs N]\n");
            return 2;
        }
    }
    return Parent(runs);
}
