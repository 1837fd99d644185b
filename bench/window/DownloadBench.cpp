// The whole download of the shipped image through the program's window, against ulvo-sim as a
// process of its own: "Send  File" as the user clicks it, with the window shown (offscreen) so
// the progress bar and message list repaint as they do in the field.
//
// Unpaced (always): wall and processor seconds. Paced at 19200 baud (--paced, about five
// minutes): elapsed time over the time the line needs for the same bytes, and the program's
// processor share. Both: peak resident memory and the controller's verdict on the download.
//
// During the paced run the bench reads the time-left panel's text as the write phase passes 10,
// 50 and 90 % of its image bytes, and compares each with the time the write phase
// really had left then, known once it ends.
//
// Usage: download_bench [--paced] [--no-unpaced] [--sim-fault FAULT]
//   --sim-fault passes a fault to ulvo-sim (e.g. write#200:status=7) to see a failing download
//   reported as such instead of hanging on its message box.
#include "bench/support/LineBytes.h"
#include "bench/support/PaintCounter.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ShowWindow.h"
#include "bench/support/SimProcess.h"
#include "download/DownloadSequence.h"
#include "image/ImageLayout.h"
#include "link/TComm.h"
#include "platform/serial/ComPortMap.h"
#include "tests/support/TempDataHome.h"
#include "window/BootLoader.h"
#include "window/ErrorReport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr double GoalUnpacedWall = 1.0;
constexpr double GoalLineRatio = 1.01;
constexpr double GoalCpuShare = 0.02;
constexpr double GoalPeakMb = 80.0;
// The processor share of the window's whole process (the window, the link and every other
// thread) while it runs a paced download, as measured before the time-left text was added; the
// text must not raise it.
constexpr double GoalWindowCpuShare = 0.006;
// How far the time left shown may be from the time the write phase really had left.
constexpr double GoalTimeLeftErrorPercent = 5.0;
constexpr std::array<double, 3> TimeLeftPoints{0.10, 0.50, 0.90};
// Closes every message box the moment it appears, clicking its default button as a user would,
// and records it: in this benchmark a box means the download failed.
class BoxCloser : public QObject {
public:
    std::vector<std::string> boxes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                boxes.push_back(box->windowTitle().toStdString() + ": " +
                                box->text().toStdString());
                QTimer::singleShot(0, box, [box] {
                    if (QAbstractButton* b = box->button(QMessageBox::Ok)) {
                        b->click();
                    } else {
                        box->close();
                    }
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// What the time-left panel told as the write phase passed one of TimeLeftPoints.
struct TimeLeftSample {
    double point = 0;
    std::chrono::steady_clock::time_point at;
    std::int32_t bytesSent = 0;
    QString text;
    // The "m:ss left" of the text in seconds; none when the text held no estimate yet.
    std::optional<double> shownSeconds;
};

// Watches the window's progress bar and message list during a download, without a timer of its
// own (which would add to the processor time measured): each block moves the bar. When the image
// bytes sent pass one of TimeLeftPoints, the panel's text is read once the window has finished
// handling that block, as the technician would read it. The write phase ends when the window
// says "Firmware Write Complete.".
class TimeLeftSampler {
public:
    TimeLeftSampler(BootLoader& window, std::int32_t bytesToSend)
        : window_(window), bytesToSend_(bytesToSend) {
        bar_ = window.findChild<QProgressBar*>("prbDownload");
        panel_ = window.findChild<QLabel*>("panelTimeLeft");
        auto* list = window.findChild<QListWidget*>("lstMessages");
        if (!bar_ || !panel_ || !list) {
            throw std::runtime_error("the window has no prbDownload, panelTimeLeft or lstMessages");
        }
        barWatch_ = QObject::connect(bar_, &QProgressBar::valueChanged, [this] { OnBlock(); });
        bar_->installEventFilter(&paints_);
        panel_->installEventFilter(&panelPaints_);
        listWatch_ =
            QObject::connect(list->model(), &QAbstractItemModel::rowsInserted,
                             [this, list](const QModelIndex&, int first, int last) {
                                 for (int row = first; row <= last; ++row) {
                                     if (list->item(row)->text() == "Firmware Write Complete.") {
                                         writeEnd_ = std::chrono::steady_clock::now();
                                     }
                                 }
                             });
    }
    ~TimeLeftSampler() {
        bar_->removeEventFilter(&paints_);
        panel_->removeEventFilter(&panelPaints_);
        QObject::disconnect(barWatch_);
        QObject::disconnect(listWatch_);
    }
    TimeLeftSampler(const TimeLeftSampler&) = delete;
    TimeLeftSampler& operator=(const TimeLeftSampler&) = delete;

    int Paints() const { return paints_.count; }
    int PanelPaints() const { return panelPaints_.count; }
    int TextChanges() const { return texts_; }
    const std::vector<TimeLeftSample>& Samples() const { return samples_; }
    std::optional<std::chrono::steady_clock::time_point> WriteEnd() const { return writeEnd_; }

private:
    void OnBlock() {
        if (panel_->text() != lastText_) {
            lastText_ = panel_->text();
            ++texts_;
        }
        if (next_ >= TimeLeftPoints.size()) {
            return;
        }
        const double point = TimeLeftPoints[next_];
        const std::int32_t sent = window_.Download().BytesSent();
        if (sent < point * bytesToSend_) {
            return;
        }
        ++next_;
        // The bar moves before the window updates the panel for this block; read it afterwards.
        QTimer::singleShot(0, panel_, [this, point] {
            TimeLeftSample s;
            s.point = point;
            s.at = std::chrono::steady_clock::now();
            s.bytesSent = window_.Download().BytesSent();
            s.text = panel_->text();
            static const QRegularExpression left(R"((?:(\d+):)?(\d+):(\d\d) left$)");
            const auto m = left.match(s.text);
            if (m.hasMatch()) {
                s.shownSeconds = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 +
                                 m.captured(3).toDouble();
            }
            samples_.push_back(s);
        });
    }

    BootLoader& window_;
    const std::int32_t bytesToSend_;
    QProgressBar* bar_ = nullptr;
    QLabel* panel_ = nullptr;
    QMetaObject::Connection barWatch_;
    QMetaObject::Connection listWatch_;
    std::size_t next_ = 0;
    bench::PaintCounter paints_;
    bench::PaintCounter panelPaints_;
    int texts_ = 0;
    QString lastText_;
    std::vector<TimeLeftSample> samples_;
    std::optional<std::chrono::steady_clock::time_point> writeEnd_;
};

// Last resort when the event loop itself is stuck: report, end the controller, leave.
class HardWatchdog {
public:
    HardWatchdog(std::chrono::seconds limit, pid_t sim)
        : thread_([this, limit, sim] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return stop_; })) {
                  std::printf("download_bench: FAILED: no end after %lld s, event loop stuck\n",
                              static_cast<long long>(limit.count()));
                  std::fflush(stdout);
                  kill(sim, SIGKILL);
                  _exit(3);
              }
          }) {}
    ~HardWatchdog() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

struct Result {
    bool ok = false;
    double wall = 0;
    bench::CpuTime cpu;
    long peakKb = -1;
    long peakBeforeKb = -1;
    std::vector<std::uint8_t> image;
    std::string simOutput;
    double simCpu = 0;
    std::string failure;
    std::vector<std::string> lastLines;
    std::vector<TimeLeftSample> timeLeft;
    int barPaints = 0;
    int panelPaints = 0;
    int textChanges = 0;
    std::optional<std::chrono::steady_clock::time_point> writeEnd;
};

Result Download(const std::string& simExe, unsigned baud, std::chrono::seconds limit,
                const std::string& fault) {
    std::vector<std::string> args{"--port",
                                  "COM1",
                                  "--baud",
                                  std::to_string(baud),
                                  "--erase-ms",
                                  "0",
                                  "--exit-after-complete"};
    if (!fault.empty()) {
        args.insert(args.end(), {"--fault", fault});
    }
    bench::SimProcess sim(simExe, args);
    std::printf("  %s\n", sim.Banner().c_str());
    Result r;
    BoxCloser boxes;
    qApp->installEventFilter(&boxes);
    {
        BootLoader window;
        RunHandler([&window] { window.Form_Load(); });
        bench::ShowWindow(window);
        QApplication::processEvents();
        if (!window.Link() || !window.Link()->PortOpen()) {
            r.failure = "COM1 was not opened at start-up";
        } else {
            bool timedOut = false;
            // A download that stalls is cancelled at its next block; the box closer handles the
            // box a failure shows.
            QTimer softLimit;
            softLimit.setSingleShot(true);
            QObject::connect(&softLimit, &QTimer::timeout, [&] {
                timedOut = true;
                window.cmdCancel_Click();
            });
            softLimit.start(std::chrono::duration_cast<std::chrono::milliseconds>(limit));
            HardWatchdog watchdog(limit + std::chrono::seconds(30), sim.Pid());
            TimeLeftSampler sampler(
                window, ImageLayout::BytesToSend(static_cast<std::int32_t>(window.Image().size())));

            r.peakBeforeKb = bench::StatusKb("VmHWM");
            const bool reset = bench::ResetPeakRss();
            const bench::CpuTime cpu0 = bench::ProcessCpu();
            const auto t0 = std::chrono::steady_clock::now();
            try {
                window.cmdSendFile_Click();
            } catch (const std::exception& e) {
                r.failure = std::string("run-time error: ") + e.what();
            }
            r.wall = bench::Seconds(std::chrono::steady_clock::now() - t0);
            r.cpu = bench::ProcessCpu() - cpu0;
            r.peakKb = bench::StatusKb("VmHWM");
            if (!reset) {
                r.peakBeforeKb = -1;
            }
            softLimit.stop();
            r.timeLeft = sampler.Samples();
            r.barPaints = sampler.Paints();
            r.panelPaints = sampler.PanelPaints();
            r.textChanges = sampler.TextChanges();
            r.writeEnd = sampler.WriteEnd();
            r.image = window.Image();
            if (timedOut) {
                r.failure = "no end within " + std::to_string(limit.count()) + " s: cancelled";
            }
        }
        if (auto* list = window.findChild<QListWidget*>("lstMessages")) {
            for (int i = std::max(0, list->count() - 4); i < list->count(); ++i) {
                r.lastLines.push_back(list->item(i)->text().toStdString());
            }
        }
    }
    qApp->removeEventFilter(&boxes);
    // After a good download the controller ends by itself; after a failed one it waits on.
    const bool failed = !r.failure.empty() || !boxes.boxes.empty();
    r.simOutput = sim.Finish(failed, std::chrono::seconds(10));
    r.simCpu = sim.CpuSeconds();
    if (!boxes.boxes.empty() && r.failure.empty()) {
        r.failure = "message box: " + boxes.boxes.front();
    }
    if (r.failure.empty() && r.simOutput.find("download complete, last ok") == std::string::npos) {
        r.failure = "the controller does not report a completed download";
    }
    r.ok = r.failure.empty();
    return r;
}

void PrintCommon(const Result& r, const bench::LineBytes& bytes) {
    std::printf("  controller: %s", r.simOutput.c_str());
    std::printf("  controller process CPU: %.3f s\n", r.simCpu);
    std::printf("  window's last lines:");
    for (const auto& l : r.lastLines) {
        std::printf(" | %s", l.c_str());
    }
    std::printf("\n  write commands: %ld (commands in all %ld)\n", bytes.writes, bytes.commands);
    std::printf("  progress bar: %d paints; time-left panel: %d paints, %d changes of its text "
                "seen\n",
                r.barPaints, r.panelPaints, r.textChanges);
}

// Each sample's shown time left against the real one: the write phase's end minus the moment
// the text was read.
bool PrintTimeLeft(const Result& r, std::int32_t bytesToSend) {
    if (!r.writeEnd) {
        std::printf("  time left: the write phase's end was not seen   (goal: MISSED)\n");
        return false;
    }
    bool ok = r.timeLeft.size() == TimeLeftPoints.size();
    for (const TimeLeftSample& s : r.timeLeft) {
        const double real = bench::Seconds(*r.writeEnd - s.at);
        std::printf("  time left at %2.0f %% of the write phase (%d of %d bytes): shown \"%s\"",
                    s.point * 100, s.bytesSent, bytesToSend, qPrintable(s.text));
        if (!s.shownSeconds) {
            std::printf(", no estimate   (goal within %.0f %%: MISSED)\n",
                        GoalTimeLeftErrorPercent);
            ok = false;
            continue;
        }
        const double error = (*s.shownSeconds - real) / real * 100;
        const bool met = std::abs(error) <= GoalTimeLeftErrorPercent;
        ok = ok && met;
        std::printf(" = %.0f s, real %.1f s, error %+.1f %%   (goal within %.0f %%: %s)\n",
                    *s.shownSeconds, real, error, GoalTimeLeftErrorPercent, met ? "MET" : "MISSED");
    }
    if (r.timeLeft.size() != TimeLeftPoints.size()) {
        std::printf("  time left: %zu of %zu points sampled   (goal: MISSED)\n", r.timeLeft.size(),
                    TimeLeftPoints.size());
    }
    return ok;
}

// What every run prints; false when its download failed.
bool PrintRun(const Result& r, const bench::LineBytes& bytes) {
    PrintCommon(r, bytes);
    if (!r.ok) {
        std::printf("  FAILED: %s\n", r.failure.c_str());
    }
    return r.ok;
}

bool PrintPeak(const Result& r) {
    const double peakMb = r.peakKb / 1024.0;
    const bool ok = peakMb < GoalPeakMb;
    std::printf("  peak resident memory during the download (VmHWM, reset before it): %.1f MB"
                "   (goal < %.0f MB: %s)\n",
                peakMb, GoalPeakMb, ok ? "MET" : "MISSED");
    if (r.peakBeforeKb >= 0) {
        std::printf("  peak resident memory before the download (start-up): %.1f MB\n",
                    r.peakBeforeKb / 1024.0);
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    bool paced = false;
    bool unpaced = true;
    std::string fault;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--paced") == 0) {
            paced = true;
        } else if (std::strcmp(argv[i], "--no-unpaced") == 0) {
            unpaced = false;
        } else if (std::strcmp(argv[i], "--sim-fault") == 0 && i + 1 < argc) {
            fault = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: download_bench [--paced] [--no-unpaced] [--sim-fault FAULT]\n");
            return 2;
        }
    }
    TempDataHome home;
    // The machine's own serial devices are never looked at, let alone numbered.
    platform::ComPortMap::setAutoNumbering(false);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("UlvoBootLoader");
    const std::string simExe = QCoreApplication::applicationDirPath().toStdString() + "/ulvo-sim";
    std::printf("download_bench: the shipped image through BootLoader::cmdSendFile_Click on %s, "
                "ulvo-sim as a separate process\n",
                qPrintable(QGuiApplication::platformName()));
    bool allMet = true;
    try {
        if (unpaced) {
            std::printf("\n[unpaced] ulvo-sim --baud 0 --erase-ms 0 --exit-after-complete\n");
            const Result r = Download(simExe, 0, std::chrono::seconds(60), fault);
            const bench::LineBytes bytes = bench::LineBytes::Of(r.image);
            if (!PrintRun(r, bytes)) {
                allMet = false;
            } else {
                const bool wallOk = r.wall < GoalUnpacedWall;
                std::printf("  wall: %.3f s   (goal < %.1f s: %s)\n", r.wall, GoalUnpacedWall,
                            wallOk ? "MET" : "MISSED");
                std::printf("  program CPU: %.3f s (user %.3f s, system %.3f s), %.2f of wall; "
                            "%.1f us wall per write\n",
                            r.cpu.Total(), r.cpu.user, r.cpu.system, r.cpu.Total() / r.wall,
                            r.wall / bytes.writes * 1e6);
                const bool peakOk = PrintPeak(r);
                allMet = allMet && wallOk && peakOk;
            }
        }
        if (paced) {
            std::printf("\n[paced] ulvo-sim --baud 19200 --erase-ms 0 --exit-after-complete "
                        "(about 5 minutes)\n");
            std::fflush(stdout);
            const Result r = Download(simExe, 19200, std::chrono::seconds(600), fault);
            const bench::LineBytes bytes = bench::LineBytes::Of(r.image);
            if (!PrintRun(r, bytes)) {
                allMet = false;
            } else {
                const double bound = bytes.Seconds(19200);
                const double ratio = r.wall / bound;
                const double share = r.cpu.Total() / r.wall;
                const bool ratioOk = ratio <= GoalLineRatio;
                const bool shareOk = share <= GoalCpuShare;
                std::printf("  elapsed: %.3f s\n", r.wall);
                std::printf("  line-time bound: %.3f s (%ld bytes both ways x %.0f bits / 19200 "
                            "baud)\n",
                            bound, bytes.total, bench::LineBytes::BitsPerByte);
                std::printf("  elapsed / bound: %.4f   (goal <= %.2f: %s)\n", ratio, GoalLineRatio,
                            ratioOk ? "MET" : "MISSED");
                std::printf("  program CPU: %.3f s (user %.3f s, system %.3f s); CPU / elapsed: "
                            "%.4f   (goal <= %.2f: %s)\n",
                            r.cpu.Total(), r.cpu.user, r.cpu.system, share, GoalCpuShare,
                            shareOk ? "MET" : "MISSED");
                std::printf("  program context switches: %ld voluntary, %ld involuntary\n",
                            r.cpu.voluntarySwitches, r.cpu.involuntarySwitches);
                const bool windowShareOk = share <= GoalWindowCpuShare;
                std::printf("  window CPU (the whole process: window, link, every thread) / "
                            "elapsed: %.4f   (goal <= %.3f: %s)\n",
                            share, GoalWindowCpuShare, windowShareOk ? "MET" : "MISSED");
                const bool timeLeftOk = PrintTimeLeft(
                    r, ImageLayout::BytesToSend(static_cast<std::int32_t>(r.image.size())));
                const bool peakOk = PrintPeak(r);
                allMet = allMet && ratioOk && shareOk && windowShareOk && timeLeftOk && peakOk;
            }
        }
    } catch (const std::exception& e) {
        std::printf("download_bench: FAILED: %s\n", e.what());
        return 1;
    }
    std::printf("\nall goals %s\n", allMet ? "met" : "NOT met");
    return allMet ? 0 : 1;
}
