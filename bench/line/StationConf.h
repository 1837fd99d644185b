#pragma once

#include <QString>

#include <string>
#include <vector>

// One station's own configuration, as each PC of a line has it: station.conf's [line] naming
// the station and the store, in a configuration folder of its own that the station's programs
// are pointed at (XDG_CONFIG_HOME), with an empty system-wide folder beside it so that nothing
// of the machine's is read.
class StationConf {
public:
    // Writes <root>/<station>/ulvo/station.conf; exits the benchmark when it cannot.
    StationConf(const QString& root, const std::string& station, const std::string& conninfo);

    const std::string& Station() const { return station_; }
    // The variables a program of this station runs with.
    const std::vector<std::string>& Environment() const { return environment_; }

private:
    std::string station_;
    std::vector<std::string> environment_;
};
