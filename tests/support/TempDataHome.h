#pragma once

#include "tests/support/NoCopy.h"

#include <QTemporaryDir>
#include <string>

// Points XDG_DATA_HOME at a fresh temporary folder for as long as it lives, and XDG_STATE_HOME at
// a folder inside it, and restores the previous values afterwards. The registry store and the
// COM name folder live below the data home, the download records below the state home.
class TempDataHome : NoCopy {
public:
    TempDataHome();
    ~TempDataHome();

    std::string Path() const;
    std::string PortsDir() const;     // <data>/ulvo/ports, created
    std::string RegistryFile() const; // <data>/ulvo/registry.db (may not exist yet)
    std::string RecordsFile() const;  // <state>/ulvo/downloads.jsonl (may not exist yet)

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
    QByteArray previousState_;
    bool hadPreviousState_;
};
