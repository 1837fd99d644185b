#pragma once

#include <string>

namespace platform {

// How a window program gets its display. Qt ends a program that finds none with an abort and
// advice to reinstall it; the window programs say instead, in one line on standard error led
// by their name, what to set, and exit with status 2, nothing done. Made just before the
// QApplication, told Opened() just after it.
class DisplayStart {
public:
    // Ends the program at once when the platform Qt is to use needs a display and the
    // environment names none. Until Opened(), Qt's messages are held back, and a platform that
    // cannot start (a display that is named but does not answer) ends the program with the
    // one line.
    explicit DisplayStart(std::string program);
    ~DisplayStart();
    DisplayStart(const DisplayStart&) = delete;
    DisplayStart& operator=(const DisplayStart&) = delete;

    // The application is made: the messages held back go out, and Qt handles its own again.
    void Opened();

    // The line for a platform that needs a display when the environment names none; empty when
    // one is named or none is needed (QT_QPA_PLATFORM=offscreen, minimal, eglfs, ...).
    static std::string NoDisplayLine(const std::string& program);
    // The line for a platform that did not start: names the settings it was tried with.
    static std::string UnreachableLine(const std::string& program);

private:
    bool opened_ = false;
};

} // namespace platform
