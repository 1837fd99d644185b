// Pictures of the station on the line: ports in sockets of a /dev/serial of its own, pinned to
// their slots, a station locked to the built-in image in automatic mode with a unit required, a
// unit scanned into most tiles. The first six fixture positions are the guide's picture: two
// boards have passed, two have failed (a block refused, answers spoiled), two are mid-download;
// beyond them the line goes on with a fixture left empty and a board unplugged after it passed,
// and repeats, so 16 or 64 tiles show every face a tile has. The shift's picture beside the
// tiles. Taken with the window's own grab() on the offscreen platform (no X server needed).
//
// Usage: station_shot --out FILE [--ports N] [--size WxH] [--baud B] [--worker PROGRAM]
//   --ports  how many ports (COM1 to COM<N>; default 6, the guide's picture)
//   --size   the window's size (default: its first size)
#include "bench/support/SimFleet.h"
#include "image/ApprovedImages.h"
#include "image/ImageLoader.h"
#include "image/StationConfigPorts.h"
#include "platform/serial/ComNameRange.h"
#include "platform/serial/ComPortMap.h"
#include "station/PortTile.h"
#include "station/StationWindow.h"
#include "tests/support/SerialLinkTree.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/TempDataHome.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// What becomes of a fixture position's board before the picture is taken.
enum class Fate { Ends, MidDownload, NoBoard, Unplugged };

// One fixture position: its board's label, how its controller is set apart from the paced ones
// the fleet starts (unpaced ones finish before the picture is taken), and what becomes of it.
struct Position {
    const char* unit;
    std::vector<std::string> options;
    Fate fate;
};

const std::vector<std::string> Unpaced{"--baud", "0", "--erase-ms", "0"};

std::vector<std::string> Plus(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// COM1 to COM8, and again from COM9 on.
const std::vector<Position> Line{
    {"SN-24-0101", Unpaced, Fate::Ends},
    {"SN-24-0102", {}, Fate::MidDownload},
    {"SN-24-0103", Plus(Unpaced, {"--fault", "write#100@*:status=7"}), Fate::Ends},
    {"SN-24-0104", Unpaced, Fate::Ends},
    {"SN-24-0105", {}, Fate::MidDownload},
    {"SN-24-0106", Plus(Unpaced, {"--fault", "write#200@*:badsum"}), Fate::Ends},
    {"", Unpaced, Fate::NoBoard},
    {"SN-24-0108", Unpaced, Fate::Unplugged},
};

const Position& At(int port) {
    return Line[static_cast<std::size_t>(port - 1) % Line.size()];
}

// The unit scanned into COM<port>'s tile: its position's label, numbered on in later rounds.
QString UnitAt(int port) {
    const QString unit = At(port).unit;
    const int round = (port - 1) / static_cast<int>(Line.size());
    return round == 0 || unit.isEmpty() ? unit : QString("%1-%2").arg(unit).arg(round + 1);
}

constexpr int ShotAtPercent = 35;
// A real controller's erase time (ulvo-sim's own default).
constexpr int EraseMs = 1500;

bool Shown(const station::PortTile& tile, Fate fate) {
    switch (fate) {
    case Fate::Ends:
        return tile.LastResult().has_value();
    case Fate::MidDownload:
        return tile.ProgressPercent() >= ShotAtPercent;
    case Fate::NoBoard:
        return true;
    case Fate::Unplugged:
        // A tile starts nothing once its adapter is gone.
        return tile.LastResult().has_value() && !tile.findChild<QPushButton*>("start")->isEnabled();
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long baud = 115200;
    int ports = 6;
    QSize size;
    QString out;
    QString worker;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc) {
            baud = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--ports") == 0 && i + 1 < argc) {
            ports = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            const QRegularExpressionMatch m =
                QRegularExpression("^([0-9]+)x([0-9]+)$").match(argv[++i]);
            size = m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
            usage = usage || size.isEmpty();
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--worker") == 0 && i + 1 < argc) {
            worker = argv[++i];
        } else {
            usage = true;
        }
    }
    if (usage || out.isEmpty() || baud < 1 || ports < 1) {
        std::fprintf(stderr, "usage: station_shot --out FILE [--ports N] [--size WxH] [--baud B] "
                             "[--worker PROGRAM]\n");
        return 2;
    }
    if (ports > platform::ComNameRange::MostHighest) {
        std::fprintf(stderr, "station_shot: COM names go up to COM%d\n",
                     platform::ComNameRange::MostHighest);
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
    // The line's highest COM name, for the station, its workers and the controllers alike.
    const int highest = std::max(ports, platform::ComNameRange::DefaultHighest);
    if (!TempConfigHome::Write(
            config.SystemFile(),
            QByteArray::fromStdString("[approved]\nlocked=true\n" + builtIn.sha256 + "=" +
                                      builtIn.label +
                                      "\n[ports]\nhighest=" + std::to_string(highest) + "\n"))) {
        std::fprintf(stderr, "station_shot: cannot write %s\n", config.SystemFile().c_str());
        return 1;
    }
    platform::ComNameRange::setHighest(StationConfigPorts::Highest());
    const bench::SimFleet sims(ports, baud, EraseMs, [](int n) { return At(n).options; });
    for (int n = 1; n <= ports; ++n) {
        const std::string device = platform::ComPortMap::TargetFor(n).value_or("");
        const std::string tag = std::to_string(n);
        sockets.Plug(device, "usb-FTDI_FT232R_USB_UART_A40" + tag + "-if00-port0",
                     "pci-0000:00:14.0-usb-0:2." + tag + ":1.0-port0");
    }

    station::StationWindow window(worker);
    window.setApproved(ApprovedImages::Load());
    window.Reload();
    if (!size.isEmpty()) {
        window.resize(size);
    }
    window.show();
    window.PinSlots();
    line::StationOptions onTheLine;
    onTheLine.automatic = true;
    onTheLine.unitRequired = true;
    window.setOptions(onTheLine);
    // Each scan starts its port, as a scanner's Enter does on the line.
    for (int n = 1; n <= ports; ++n) {
        if (UnitAt(n).isEmpty()) {
            continue;
        }
        auto* field = window.Tile(n)->findChild<QLineEdit*>("unit");
        QTest::keyClicks(field, UnitAt(n));
        QTest::keyClick(field, Qt::Key_Enter);
    }
    // A board taken off its fixture once it passed: its adapter goes with it, and the station's
    // watch on its ports sees the COM name lead nowhere.
    for (int n = 1; n <= ports; ++n) {
        if (At(n).fate == Fate::Unplugged) {
            station::PortTile* tile = window.Tile(n);
            QObject::connect(
                &window, &station::StationWindow::PortFinished, tile, [n](int port, bool ok) {
                    if (port == n && ok) {
                        QFile::remove(QString::fromStdString(platform::ComPortMap::LinkPath(n)));
                    }
                });
        }
    }
    const bool ready = QTest::qWaitFor(
        [&] {
            for (int n = 1; n <= ports; ++n) {
                if (!Shown(*window.Tile(n), At(n).fate)) {
                    return false;
                }
            }
            return true;
        },
        600'000);
    // Let the tiles' held-back repaints catch up.
    QTest::qWait(400);
    const bool saved = window.grab().save(out);
    std::printf("station_shot: %s %s (%d ports, %dx%d)\n", saved ? "saved" : "could not save",
                qPrintable(out), ports, window.width(), window.height());
    window.CancelAll();
    const bool stopped = QTest::qWaitFor([&] { return window.RunningCount() == 0; }, 30'000);
    return ready && saved && stopped ? 0 : 1;
}
