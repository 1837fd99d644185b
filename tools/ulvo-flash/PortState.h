#pragma once

#include <QDateTime>
#include <optional>
#include <string>

// What the tool knows of one port's download, from its worker's events.
struct PortState {
    std::string port;
    std::string phase = "starting";
    int percent = 0;
    std::optional<double> bytesPerSecond;
    std::optional<double> secondsLeft;
    bool finished = false;
    bool ok = false;
    bool cancelled = false;
    std::string reason;
    QDateTime started;
    QDateTime ended;
};
