// The README's picture of the station: several ports mid-download against ulvo-sim, one of
// them with a controller that vanishes, taken with the window's own grab() on the offscreen
// platform (no X server needed).
//
// Usage: station_shot --out FILE [--ports N] [--baud B] [--worker PROGRAM]
#include "bench/support/SimFleet.h"
#include "platform/serial/ComPortMap.h"
#include "station/PortTile.h"
#include "station/StationWindow.h"
#include "tests/support/TempDataHome.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The vanishing controller: COM3 goes away at its 300th block.
constexpr int VanishingPort = 3;
constexpr int ShotAtPercent = 35;
// A real controller's erase time (ulvo-sim's own default).
constexpr int EraseMs = 1500;

} // namespace

int main(int argc, char** argv) {
    int ports = 6;
    long baud = 115200;
    QString out;
    QString worker;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ports") == 0 && i + 1 < argc) {
            ports = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc) {
            baud = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--worker") == 0 && i + 1 < argc) {
            worker = argv[++i];
        } else {
            out.clear();
            break;
        }
    }
    if (out.isEmpty() || ports < 1 || ports > 16) {
        std::fprintf(stderr,
                     "usage: station_shot --out FILE [--ports N] [--baud B] [--worker PROGRAM]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Private data and state folders: the COM names and the workers' records.
    TempDataHome dataHome;
    QApplication app(argc, argv);
    platform::ComPortMap::setAutoNumbering(false);

    const bench::SimFleet sims(ports, baud, EraseMs, [](int n) {
        return n == VanishingPort ? std::vector<std::string>{"--fault", "write#300:vanish"}
                                  : std::vector<std::string>{};
    });

    station::StationWindow window(worker);
    window.Reload();
    window.resize(1060, 620);
    window.show();
    window.StartAll();
    const bool ready = QTest::qWaitFor(
        [&] {
            for (int n : window.Ports()) {
                const auto* tile = window.Tile(n);
                if (n != VanishingPort && tile->ProgressPercent() < ShotAtPercent) {
                    return false;
                }
            }
            return true;
        },
        600'000);
    // Let the tiles' held-back repaints catch up.
    QTest::qWait(400);
    const bool saved = window.grab().save(out);
    std::printf("station_shot: %s %s\n", saved ? "saved" : "could not save", qPrintable(out));
    window.CancelAll();
    const bool stopped = QTest::qWaitFor([&] { return window.RunningCount() == 0; }, 30'000);
    return ready && saved && stopped ? 0 : 1;
}
