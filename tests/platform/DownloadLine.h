#pragma once

#include "platform/serial/LineSettings.h"

// 19200,N,8,1: what a download asks of a line.
inline platform::LineSettings DownloadLine() {
    platform::LineSettings settings;
    settings.bitsPerSecond = 19200;
    settings.text = "19200,N,8,1";
    return settings;
}
