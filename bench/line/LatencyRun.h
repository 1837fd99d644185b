#pragma once

#include <QString>

#include <string>

namespace store {
class StoreConnection;
}

// Real downloads with a forwarder following their records: ulvo-flash against virtual
// controllers (unpaced) writes each download's record in a station's own state folder while
// `ulvo-line forward` runs beside it, and the store's rows say how long each record took from
// its end (`ended`, when its download ended and the log wrote it) to its row (`received`).
class LatencyRun {
public:
    struct Figures {
        int downloads = 0;
        int records = 0;
        int rows = 0;
        double medianMs = 0;
        double maximumMs = 0;
        double forwarderPeakMb = 0;
        bool ok = false;
        std::string remark;
    };

    // `ports` controllers at once, runs of ulvo-flash on all of them until `downloads` records
    // were written.
    static Figures Run(const QString& root, const std::string& conninfo,
                       store::StoreConnection& check, int downloads, int ports);
};
