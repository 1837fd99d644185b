// What one change of the time-left text costs the window, beside what the progress bar's own
// repaint costs. A download at 19200 baud moves the bar about 70 times and changes the text
// about 250 times (once a second), so the cost of a change decides the window's share of the
// processor more than anything it does for the blocks themselves.
//
// Each case changes its widget many times in the shown window (offscreen), lets the event loop
// paint each change, and prints processor time and context switches per change. The cases run
// side by side in rounds (a warm-up, then each round in turn order, see bench::Rounds) and are
// compared by their medians; each case sets its widget up as it needs it and puts it back after:
//   bar moves     the bar advances by a hundredth of its range, its text hidden
//   panel free    the time-left panel's text changes while the status bar decides its height:
//                 every change lays the status bar out again
//   panel text    the same with the panel's height fixed to its neighbours' (what the window
//                 does once the write phase begins)
//   bar text      the same text as the bar's own, centred (what the window once did)
//
// --idle-ms N waits N ms after each change. In a download the changes come a second apart, with
// the serial traffic in between, so the painting code runs from cold caches and costs several
// times what it costs in a tight loop; a wait brings the figures closer to that.
//
// Usage: time_left_paint_bench [--changes N] [--idle-ms N] [--rounds N]   (rounds >= 3)
#include "bench/support/PaintCounter.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/Rounds.h"
#include "bench/support/ShowWindow.h"
#include "window/BootLoader.h"
#include "download/TransferEstimate.h"
#include "platform/serial/ComPortMap.h"
#include "tests/support/TempDataHome.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QStyle>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

// The text a download at 19200 baud shows after `change` seconds of writing.
QString TextAt(int change) {
    const double total = 290;
    const double left = total - change % 280;
    return QString::fromStdString(TransferEstimate::Format(
        static_cast<int>(100 * (total - left) / total), 1790.0 + change % 7, left));
}

void PaintPending() {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// Changes `watched` through `change` the given number of times, each followed by its paint and
// then idleMs of waiting, and reports the cost per change.
bench::Sample Measure(QWidget& watched, int changes, int idleMs,
                      const std::function<void(int)>& change) {
    bench::PaintCounter paints;
    watched.installEventFilter(&paints);
    PaintPending();
    const bench::CpuTime before = bench::ProcessCpu();
    for (int i = 1; i <= changes; ++i) {
        change(i);
        PaintPending();
        if (idleMs > 0) {
            QThread::msleep(idleMs);
        }
    }
    const bench::CpuTime cpu = bench::ProcessCpu() - before;
    watched.removeEventFilter(&paints);
    bench::Sample s;
    s.Add("user", cpu.user / changes * 1e6, 1, "us");
    s.Add("system", cpu.system / changes * 1e6, 1, "us");
    s.Add("voluntary switches", static_cast<double>(cpu.voluntarySwitches) / changes, 2);
    s.remark = std::to_string(changes) + " changes, " + std::to_string(paints.count) + " paints";
    return s;
}

} // namespace

int main(int argc, char** argv) {
    int changes = 2000;
    int idleMs = 0;
    int rounds = bench::Rounds::MinimumRounds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--changes") == 0 && i + 1 < argc) {
            changes = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--idle-ms") == 0 && i + 1 < argc) {
            idleMs = std::max(0, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc &&
                   std::atoi(argv[i + 1]) >= bench::Rounds::MinimumRounds) {
            rounds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: time_left_paint_bench [--changes N] [--idle-ms N] "
                         "[--rounds N]   (rounds >= %d)\n",
                         bench::Rounds::MinimumRounds);
            return 2;
        }
    }
    TempDataHome home;
    // The window is built but never lists ports; should that change, the machine's own serial
    // devices still stay out of it.
    platform::ComPortMap::setAutoNumbering(false);
    QApplication app(argc, argv);
    BootLoader window;
    bench::ShowWindow(window);
    auto* bar = window.findChild<QProgressBar*>("prbDownload");
    auto* panel = window.findChild<QLabel*>("panelTimeLeft");
    if (!bar || !panel) {
        std::printf("time_left_paint_bench: FAILED: the window has no prbDownload or "
                    "panelTimeLeft\n");
        return 1;
    }
    std::printf("time_left_paint_bench: %s platform, style %s, bar %dx%d, panel %d wide\n",
                qPrintable(QGuiApplication::platformName()), qPrintable(bar->style()->name()),
                bar->width(), bar->height(), panel->width());

    const int range = bar->maximum() - bar->minimum();
    const bool barTextVisible = bar->isTextVisible();
    const Qt::Alignment barAlignment = bar->alignment();
    const QString barFormat = bar->format();
    const int panelHeight = window.findChild<QLabel*>("panel1")->height();
    // The panel as the window shows it: before the write phase (fixedHeight 0) its height is left
    // to the status bar; once the write phase begins it is fixed as high as its neighbours.
    auto ShowPanel = [panel](int fixedHeight) {
        panel->setMinimumHeight(fixedHeight);
        panel->setMaximumHeight(fixedHeight > 0 ? fixedHeight : QWIDGETSIZE_MAX);
        panel->clear();
        panel->show();
    };
    auto HidePanel = [panel] {
        panel->hide();
        panel->setMinimumHeight(0);
        panel->setMaximumHeight(QWIDGETSIZE_MAX);
    };

    std::printf("  figures per change: processor time (user, system) and voluntary context "
                "switches\n");
    try {
        bench::Rounds cases(rounds);
        cases.Add("bar moves", [&] {
            bar->setValue(bar->minimum());
            return Measure(*bar, changes, idleMs,
                           [&](int i) { bar->setValue(bar->minimum() + i % 100 * range / 100); });
        });
        cases.Add("panel free", [&] {
            ShowPanel(0);
            bench::Sample s =
                Measure(*panel, changes, idleMs, [&](int i) { panel->setText(TextAt(i)); });
            HidePanel();
            return s;
        });
        cases.Add("panel text", [&] {
            ShowPanel(panelHeight);
            bench::Sample s =
                Measure(*panel, changes, idleMs, [&](int i) { panel->setText(TextAt(i)); });
            HidePanel();
            return s;
        });
        cases.Add("bar text", [&] {
            bar->setValue(bar->minimum() + range * 42 / 100);
            bar->setAlignment(Qt::AlignCenter);
            bar->setFormat(QString());
            bar->setTextVisible(true);
            bench::Sample s =
                Measure(*bar, changes, idleMs, [&](int i) { bar->setFormat(TextAt(i)); });
            bar->setTextVisible(barTextVisible);
            bar->setAlignment(barAlignment);
            bar->setFormat(barFormat);
            return s;
        });
        cases.Run();
    } catch (const std::exception& e) {
        std::printf("time_left_paint_bench: FAILED: %s\n", e.what());
        return 1;
    }
    return 0;
}
