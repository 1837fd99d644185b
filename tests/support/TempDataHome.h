#pragma once

#include <QTemporaryDir>
#include <string>

// Points XDG_DATA_HOME at a fresh temporary folder for as long as it lives, and restores the
// previous value afterwards. The registry store and the COM name folder live below it.
class TempDataHome {
public:
    TempDataHome();
    ~TempDataHome();
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;

    std::string Path() const;
    std::string PortsDir() const;     // <data>/ulvo/ports, created
    std::string RegistryFile() const; // <data>/ulvo/registry.db (may not exist yet)

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};
