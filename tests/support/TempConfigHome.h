#pragma once

#include "tests/support/NoCopy.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <optional>
#include <string>

// Points the station configuration's two folders at fresh temporary folders for as long as it
// lives: XDG_CONFIG_HOME (the user's file below it in ulvo/) and ULVO_SYSTEM_CONFIG_DIR (the
// system-wide file), and restores the previous values afterwards. The variable stands in for
// the built-in /etc/ulvo/station.conf only while the machine has none: a test that starts a
// program reading its own system-wide file skips with MachineSystemFile() where it has one. A
// test in the same process passes BuiltInFile() for the built-in path instead, and so never
// reads the machine's file. No test reads the user's own configuration; a test writes the
// files it needs.
class TempConfigHome : NoCopy {
public:
    TempConfigHome();
    ~TempConfigHome();

    std::string SystemFile() const;  // <tmp>/system/station.conf (not written yet)
    std::string UserFile() const;    // <tmp>/config/ulvo/station.conf (not written yet)
    std::string BuiltInFile() const; // <tmp>/etc/ulvo/station.conf (not written yet)
    // Why a program started by a test would not read SystemFile(): the machine's own
    // /etc/ulvo/station.conf is there (or cannot be looked at). Empty when it would.
    static std::string MachineSystemFile();
    // Writes the file (its folder made first); false when that fails.
    static bool Write(const std::string& file, const QByteArray& text);

private:
    QTemporaryDir dir_;
    std::optional<QByteArray> previousConfig_;
    std::optional<QByteArray> previousSystem_;
};
