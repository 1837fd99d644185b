#pragma once

#include "tests/support/NoCopy.h"

#include <QProcess>
#include <QSize>
#include <QString>

// A virtual X server (Xvfb) with one screen of the given size and no window manager, on a
// display number it picks itself; ended with the object. Started() is false when Xvfb is not
// installed or did not come up.
class XvfbServer : NoCopy {
public:
    explicit XvfbServer(QSize screen);
    ~XvfbServer();

    bool Started() const { return !display_.isEmpty(); }
    // ":N", for DISPLAY.
    const QString& Display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};
