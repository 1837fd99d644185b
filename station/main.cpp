// ulvo-station: the production station window, one tile per port.
#include "image/ApprovedImages.h"
#include "image/StationConfigLine.h"
#include "image/StationConfigPorts.h"
#include "platform/error/RunTimeError.h"
#include "platform/serial/ComNameRange.h"
#include "platform/toolkit/DescriptorRoom.h"
#include "platform/toolkit/DisplayStart.h"
#include "platform/toolkit/ProgramCommandLine.h"
#include "records/RecordStation.h"
#include "station/StationWindow.h"
#include "station/ToneSound.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <optional>

namespace {

// Reads the command line into `options`, which opens no window; empty to go on, else the exit
// status.
std::optional<int> ReadCommandLine(int argc, char** argv, line::StationOptions& options) {
    // A QCoreApplication needs no display, so the command line can be read, and refused, on a
    // machine without one. It is gone when this function returns, before main builds its
    // QApplication; Qt allows one application object at a time.
    QCoreApplication reading(argc, argv);
    QCoreApplication::setApplicationName("ulvo-station");
    QCoreApplication::setApplicationVersion(PROJECT_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The production station: a tile per serial port (COM1 to COM16, or to station.conf's\n"
        "[ports] highest=), each downloading the firmware through its own ulvo-flash worker.\n"
        "Ports are COM names mapped in\n"
        "${XDG_DATA_HOME:-~/.local/share}/ulvo/ports.\n"
        "\n"
        "Approved firmware: station.conf lists the images the station may send by SHA-256\n"
        "and may lock it: /etc/ulvo/station.conf (while it is not there,\n"
        "$ULVO_SYSTEM_CONFIG_DIR/station.conf instead), then\n"
        "${XDG_CONFIG_HOME:-~/.config}/ulvo/station.conf; a locked system-wide file is the\n"
        "whole answer. A file that does not read right stops the station at start (exit 2).\n"
        "\n"
        "Line store: where station.conf's [line] sets database=, a line under the totals\n"
        "says how many of the station's records wait for the line store and since when\n"
        "(\"12 records waiting for the line store since 10:42\"), until ulvo-line forward\n"
        "has sent them.\n"
        "\n"
        "Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, or one that does not\n"
        "answer) the station says so in one line and exits 2; QT_QPA_PLATFORM=offscreen\n"
        "opens it where nobody sees it.\n"
        "\n"
        "Exit status: 0 the station was closed; 2 a usage or set-up error (no display, a\n"
        "station.conf that does not read right): nothing was sent to any port.\n"
        "\n"
        "Environment: ULVO_AUTO_COM=0 turns off the automatic COM numbering of serial\n"
        "devices that have no COM name yet (at start-up, on Reload and in automatic mode);\n"
        "only the COM names already in the ports folder are listed.");
    platform::ProgramCommandLine commandLine(parser);
    const QCommandLineOption autostart(
        "autostart", "Automatic mode from the start: every port starts at once, again whenever "
                     "a new controller is plugged in, and as soon as a unit is scanned into its "
                     "tile.");
    const QCommandLineOption requireUnit(
        "require-unit", "No port starts without a unit's serial number scanned (or typed) into "
                        "its tile; Start all leaves such ports and names them.");
    const QCommandLineOption kiosk(
        "kiosk", "Full screen, and no question or message box: what a box would say goes to the "
                 "message list, and closing is refused while downloads run.");
    const QCommandLineOption sounds(
        "sounds", "A sound at each result: a rising tune for a pass, a low broken one for a "
                  "failure (played with paplay, pw-play or aplay; the system bell without one).");
    parser.addOptions({autostart, requireUnit, kiosk, sounds});
    // A status ends the program before any switch is copied, so `options` is then still as the
    // caller made it.
    if (const std::optional<int> status = commandLine.Parse(QCoreApplication::arguments())) {
        return status;
    }
    options.automatic = parser.isSet(autostart);
    options.unitRequired = parser.isSet(requireUnit);
    options.kiosk = parser.isSet(kiosk);
    options.sounds = parser.isSet(sounds);
    return std::nullopt;
}

} // namespace

// What can refuse the start comes before the window is built: command line, display,
// configuration, then the descriptor check. The window is then given its images, line store and
// sound, reloaded, shown and last handed its options.
int main(int argc, char** argv) {
    line::StationOptions options;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, options)) {
        return *status;
    }
    // Built before the QApplication and told Opened() after it, so the two calls bracket the step
    // in which Qt connects to the display. Qt ends the process itself when no platform plugin can
    // start, so code placed after that step would be too late to report it.
    platform::DisplayStart display("ulvo-station");
    QApplication app(argc, argv);
    display.Opened();
    QApplication::setApplicationName("ulvo-station");
    QApplication::setApplicationVersion(PROJECT_VERSION);
    QApplication::setWindowIcon(QIcon(":/ICON/1"));

    // A lock the station was given but cannot read must not leave it running unlocked.
    ApprovedImages approved;
    // Declared outside the try, like `approved`, because the window takes both further down.
    StationConfigLine lineConfig;
    // A RunTimeError from any of these steps ends the start with status 2, while there is still no
    // window to undo.
    try {
        approved = ApprovedImages::Load();
        // Has to come before the descriptor check below, which reads Highest() back.
        platform::ComNameRange::setHighest(StationConfigPorts::Highest());
        lineConfig = StationConfigLine::Read();
        RecordStation::SetName(lineConfig.Station());
    } catch (const platform::RunTimeError& error) {
        // Printed in both modes, so the cause is on standard error even when a box shows it too.
        std::fprintf(stderr, "ulvo-station: %s\n", error.what());
        // A kiosk has nobody to close a box: the line on standard error is its whole say.
        if (!options.kiosk) {
            QMessageBox::critical(nullptr, "Ulvo Station",
                                  QString("The station does not start:\n%1").arg(error.what()));
        }
        return 2;
    }
    // A notice is no refusal: it is printed and the start goes on.
    if (!approved.Notice().empty()) {
        std::fprintf(stderr, "ulvo-station: %s\n", approved.Notice().c_str());
    }
    // A worker for every tile the station may show, side by side.
    platform::DescriptorRoom::RaiseToHard();
    // Asked after the raise, so it judges the raised limit, and for the highest COM number rather
    // than for the ports present now. This refusal goes to standard error alone, without a box in
    // either mode.
    if (const auto refusal = platform::DescriptorRoom::Refusal(platform::ComNameRange::Highest())) {
        std::fprintf(stderr, "ulvo-station: %s\n", refusal->c_str());
        return 2;
    }

    station::StationWindow window;
    // `approved` is moved from here, so whatever is read from it, such as the notice above, has to
    // be read earlier.
    window.setApproved(std::move(approved));
    window.FollowLineStore(lineConfig);
    if (options.sounds) {
        auto tones = std::make_unique<station::ToneSound>();
        // Asked while `tones` still owns the object; the move into the window below leaves it
        // null.
        if (tones->Player().isEmpty()) {
            std::fprintf(stderr, "ulvo-station: no sound player (paplay, pw-play, aplay) found: "
                                 "a pass and a failure both ring the system bell.\n");
        }
        window.setSound(std::move(tones));
    }
    window.Reload();
    if (options.kiosk) {
        // A kiosk session often has no window manager, and then nobody acts on the request for
        // full screen: the window takes the screen's space itself as well.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // Without a primary screen the window keeps its own size and relies on showFullScreen
            // alone.
            window.setGeometry(screen->availableGeometry());
        }
        window.showFullScreen();
    } else {
        window.show();
    }
    // Handed over last, so the automatic mode set by --autostart reaches a window that already has
    // its approved images, line store and sound and has been reloaded.
    window.setOptions(options);
    // `window` is declared after `app` and so is destroyed before it when main returns; a widget
    // must not outlive its QApplication.
    return QApplication::exec();
}
