#pragma once

#include "bench/line/StationConf.h"

#include <QString>

#include <string>
#include <vector>

// `ulvo-line forward --once` for several stations at once, each with its own configuration and
// records folder, as the PCs of a line would start them: what each cost and how long until the
// last was done.
class ForwardRun {
public:
    struct Station {
        const StationConf* conf = nullptr;
        QString records;
    };
    struct Forwarder {
        std::string station;
        double seconds = 0;
        double peakMb = 0;
        int status = -1;
    };

    // Starts them all, then waits for every one; `outFolder` takes their standard output.
    ForwardRun(const std::string& lineTool, const std::vector<Station>& stations,
               const QString& outFolder);

    // From the first start to the last end.
    double Seconds() const { return seconds_; }
    double LargestPeakMb() const;
    // Every forwarder exited 0: the store holds all its station's records.
    bool AllDone() const;
    const std::vector<Forwarder>& Forwarders() const { return forwarders_; }

private:
    double seconds_ = 0;
    std::vector<Forwarder> forwarders_;
};
