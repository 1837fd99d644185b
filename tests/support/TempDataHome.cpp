/*
 * Redirects the data and state homes into one temporary folder and hands out the paths below it.
 * The variables change for the whole process, so objects whose lives overlap must end in reverse
 * order.
 */
#include "tests/support/TempDataHome.h"

#include <QDir>
#include <cstdlib>

// qgetenv returns an empty array for an unset variable as well as for an empty one, so the flags
// record which it was.
TempDataHome::TempDataHome()
    : previous_(qgetenv("XDG_DATA_HOME")), hadPrevious_(qEnvironmentVariableIsSet("XDG_DATA_HOME")),
      previousState_(qgetenv("XDG_STATE_HOME")),
      hadPreviousState_(qEnvironmentVariableIsSet("XDG_STATE_HOME")) {
    qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", (dir_.path() + "/state").toLocal8Bit());
}

TempDataHome::~TempDataHome() {
    if (hadPrevious_) {
        qputenv("XDG_DATA_HOME", previous_);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
    if (hadPreviousState_) {
        qputenv("XDG_STATE_HOME", previousState_);
    } else {
        qunsetenv("XDG_STATE_HOME");
    }
}

std::string TempDataHome::Path() const {
    return dir_.path().toStdString();
}

std::string TempDataHome::PortsDir() const {
    const QString ports = dir_.path() + "/ulvo/ports";
    // mkpath also succeeds when the folder exists, so repeated calls are fine.
    QDir().mkpath(ports);
    return ports.toStdString();
}

std::string TempDataHome::RegistryFile() const {
    return (dir_.path() + "/ulvo/registry.db").toStdString();
}

std::string TempDataHome::RecordsFile() const {
    return (dir_.path() + "/state/ulvo/downloads.jsonl").toStdString();
}
