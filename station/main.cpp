// ulvo-station: the production station window, one tile per port.
#include "station/StationWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("ulvo-station");
    QApplication::setApplicationVersion(PROJECT_VERSION);
    QApplication::setWindowIcon(QIcon(":/ICON/1"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The production station: a tile per serial port (COM1 to COM16), each downloading the\n"
        "firmware through its own ulvo-flash worker. Ports are COM names mapped in\n"
        "${XDG_DATA_HOME:-~/.local/share}/ulvo/ports.\n"
        "\n"
        "Environment: ULVO_AUTO_COM=0 turns off the automatic COM numbering of serial\n"
        "devices that have no COM name yet (at start-up, on Reload and in automatic mode);\n"
        "only the COM names already in the ports folder are listed.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption autostart(
        "autostart", "Automatic mode from the start: every port starts at once, and again "
                     "whenever a new controller is plugged in.");
    parser.addOption(autostart);
    parser.process(app);

    station::StationWindow window;
    window.Reload();
    window.show();
    if (parser.isSet(autostart)) {
        window.setAutomatic(true);
    }
    return QApplication::exec();
}
