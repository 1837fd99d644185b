#include "image/StationConfigLine.h"
#include "image/StationConfigPorts.h"
#include "platform/error/RunTimeError.h"
#include "platform/serial/ComNameRange.h"
#include "platform/toolkit/DisplayStart.h"
#include "platform/toolkit/ProgramCommandLine.h"
#include "platform/toolkit/ProgramInfo.h"
#include "records/RecordStation.h"
#include "window/BootLoader.h"
#include "window/ErrorReport.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

namespace {

const char* const Description =
    "The download window for service technicians: pick a serial port (COM1 to COM16, or to\n"
    "station.conf's [ports] highest=; COM names mapped in\n"
    "${XDG_DATA_HOME:-~/.local/share}/ulvo/ports) and press \"Send  File\" to write the\n"
    "embedded firmware image to the Ulvo controller on it.\n"
    "\n"
    "Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, or one that does not\n"
    "answer) the program says so in one line and exits 2; QT_QPA_PLATFORM=offscreen opens\n"
    "the window where nobody sees it.\n"
    "\n"
    "Exit status: 0 the window was closed; 2 a usage error, no display or a station.conf\n"
    "that does not read right (nothing done).\n"
    "\n"
    "Environment: ULVO_AUTO_COM=0 turns off the automatic COM numbering of serial\n"
    "devices that have no COM name yet (at start-up and on Reload); only the COM names\n"
    "already in the ports folder are listed.";

// Reads the command line, which opens no window; empty to go on, else the exit status.
std::optional<int> ReadCommandLine(int argc, char** argv) {
    QCoreApplication reading(argc, argv);
    QCoreApplication::setApplicationName("UlvoBootLoader");
    QCoreApplication::setApplicationVersion(
        QString::fromStdString(platform::ProgramInfo::Version()));
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    platform::ProgramCommandLine commandLine(parser);
    if (const std::optional<int> status = commandLine.Parse(QCoreApplication::arguments())) {
        return status;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = ReadCommandLine(argc, argv)) {
        return *status;
    }
    platform::DisplayStart display("UlvoBootLoader");
    QApplication app(argc, argv);
    display.Opened();
    QApplication::setApplicationName("UlvoBootLoader");
    // The port box lists what the station lists; a station.conf that does not read right
    // stops the window as it stops every program that reads it.
    bool configured = false;
    RunHandler([&configured] {
        try {
            platform::ComNameRange::setHighest(StationConfigPorts::Highest());
            RecordStation::SetName(StationConfigLine::Read().Station());
            configured = true;
        } catch (const platform::RunTimeError& error) {
            std::fprintf(stderr, "UlvoBootLoader: %s\n", error.what());
            throw;
        }
    });
    if (!configured) {
        return 2;
    }
    BootLoader window;
    RunHandler([&window] { window.Form_Load(); });
    window.show();
    return QApplication::exec();
}
