#pragma once

#include "tests/support/NoCopy.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <optional>
#include <string>

// Points the station configuration's two folders at fresh temporary folders for as long as it
// lives: XDG_CONFIG_HOME (the user's file below it in ulvo/) and ULVO_SYSTEM_CONFIG_DIR (the
// system-wide file), and restores the previous values afterwards. No test then reads the
// machine's /etc/ulvo or the user's own configuration; a test writes the files it needs.
class TempConfigHome : NoCopy {
public:
    TempConfigHome();
    ~TempConfigHome();

    std::string SystemFile() const; // <tmp>/system/station.conf (not written yet)
    std::string UserFile() const;   // <tmp>/config/ulvo/station.conf (not written yet)
    // Writes the file (its folder made first); false when that fails.
    static bool Write(const std::string& file, const QByteArray& text);

private:
    QTemporaryDir dir_;
    std::optional<QByteArray> previousConfig_;
    std::optional<QByteArray> previousSystem_;
};
