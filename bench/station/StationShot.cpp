// The README's picture of the station on the line: six ports in sockets of a /dev/serial of its
// own, pinned to their slots, a station locked to the built-in image in automatic mode with a
// unit required, a unit scanned into each tile. Two boards have passed, two have failed (a
// block refused, answers spoiled), two are mid-download; the shift's picture beside the tiles.
// Taken with the window's own grab() on the offscreen platform (no X server needed).
//
// Usage: station_shot --out FILE [--baud B] [--worker PROGRAM]
#include "bench/support/SimFleet.h"
#include "image/ApprovedImages.h"
#include "image/ImageLoader.h"
#include "platform/serial/ComPortMap.h"
#include "station/PortTile.h"
#include "station/StationWindow.h"
#include "tests/support/SerialLinkTree.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/TempDataHome.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One fixture position: its board's label, and how its controller is set apart from the paced
// ones the fleet starts (unpaced ones finish before the picture is taken).
struct Position {
    const char* unit;
    std::vector<std::string> options;
};

const std::vector<std::string> Unpaced{"--baud", "0", "--erase-ms", "0"};

std::vector<std::string> Plus(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// COM1 to COM6.
const std::vector<Position> Line{
    {"SN-24-0101", Unpaced},
    {"SN-24-0102", {}},
    {"SN-24-0103", Plus(Unpaced, {"--fault", "write#100@*:status=7"})},
    {"SN-24-0104", Unpaced},
    {"SN-24-0105", {}},
    {"SN-24-0106", Plus(Unpaced, {"--fault", "write#200@*:badsum"})},
};

constexpr int ShotAtPercent = 35;
// A real controller's erase time (ulvo-sim's own default).
constexpr int EraseMs = 1500;

bool Paced(int port) {
    return Line[static_cast<std::size_t>(port - 1)].options.empty();
}

} // namespace

int main(int argc, char** argv) {
    long baud = 115200;
    QString out;
    QString worker;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc) {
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
    if (out.isEmpty() || baud < 1) {
        std::fprintf(stderr, "usage: station_shot --out FILE [--baud B] [--worker PROGRAM]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Private data, state and configuration folders and a /dev/serial of its own: the COM
    // names, the workers' records, the lock and the sockets.
    TempDataHome dataHome;
    TempConfigHome config;
    SerialLinkTree sockets;
    QApplication app(argc, argv);
    platform::ComPortMap::setAutoNumbering(false);

    const FirmwareImage builtIn = ImageLoader::Embedded();
    if (!TempConfigHome::Write(config.SystemFile(),
                               QByteArray::fromStdString("[approved]\nlocked=true\n" +
                                                         builtIn.sha256 + "=" + builtIn.label +
                                                         "\n"))) {
        std::fprintf(stderr, "station_shot: cannot write %s\n", config.SystemFile().c_str());
        return 1;
    }
    const int ports = static_cast<int>(Line.size());
    const bench::SimFleet sims(ports, baud, EraseMs,
                               [](int n) { return Line[static_cast<std::size_t>(n - 1)].options; });
    for (int n = 1; n <= ports; ++n) {
        const std::string device = platform::ComPortMap::TargetFor(n).value_or("");
        const std::string tag = std::to_string(n);
        sockets.Plug(device, "usb-FTDI_FT232R_USB_UART_A40" + tag + "-if00-port0",
                     "pci-0000:00:14.0-usb-0:2." + tag + ":1.0-port0");
    }

    station::StationWindow window(worker);
    window.setApproved(ApprovedImages::Load());
    window.Reload();
    window.resize(1340, 820);
    window.show();
    window.PinSlots();
    station::StationOptions line;
    line.automatic = true;
    line.unitRequired = true;
    window.setOptions(line);
    // Each scan starts its port, as a scanner's Enter does on the line.
    for (int n = 1; n <= ports; ++n) {
        auto* field = window.Tile(n)->findChild<QLineEdit*>("unit");
        QTest::keyClicks(field, Line[static_cast<std::size_t>(n - 1)].unit);
        QTest::keyClick(field, Qt::Key_Enter);
    }
    const bool ready = QTest::qWaitFor(
        [&] {
            for (int n = 1; n <= ports; ++n) {
                const auto* tile = window.Tile(n);
                const bool shown = Paced(n) ? tile->ProgressPercent() >= ShotAtPercent
                                            : tile->LastResult().has_value();
                if (!shown) {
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
