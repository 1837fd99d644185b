#pragma once

#include <QString>

#include <string>
#include <vector>

// The production record set as a line of stations: the records of each port are one station's,
// in the station's own records folder as rotation and compression leave it, stamped as the
// records log stamps them (a random record_id, the station, seq 1, 2, 3, … in file order).
// Beside them one folder holding every record, for the local report over the whole line, and
// one with the first quarter of the first station's records, to show that a forwarder's memory
// does not grow with the records it sends.
class StationRecordSet {
public:
    struct Station {
        std::string name;
        QString folder;
        int records = 0;
    };

    // Writes `count` records under `root`.
    StationRecordSet(const QString& root, int count);

    const std::vector<Station>& Stations() const { return stations_; }
    const QString& AllFolder() const { return allFolder_; }
    // The first station's first records, under its own name.
    const Station& Quarter() const { return quarter_; }

    // The station whose records port COM<port> wrote: ST-01 for COM1.
    static std::string NameOf(int port);

private:
    std::vector<Station> stations_;
    QString allFolder_;
    Station quarter_;
};
