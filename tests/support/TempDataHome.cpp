#include "tests/support/TempDataHome.h"

#include <QDir>
#include <cstdlib>

TempDataHome::TempDataHome()
    : previous_(qgetenv("XDG_DATA_HOME")),
      hadPrevious_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit());
}

TempDataHome::~TempDataHome() {
    if (hadPrevious_) {
        qputenv("XDG_DATA_HOME", previous_);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
}

std::string TempDataHome::Path() const {
    return dir_.path().toStdString();
}

std::string TempDataHome::PortsDir() const {
    const QString ports = dir_.path() + "/ulvo/ports";
    QDir().mkpath(ports);
    return ports.toStdString();
}

std::string TempDataHome::RegistryFile() const {
    return (dir_.path() + "/ulvo/registry.db").toStdString();
}
