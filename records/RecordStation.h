#pragma once

#include <string>

// The station this process's records carry (DownloadRecordLog stamps it on each). A program
// that writes records reads station.conf's `[line] station=` once at start
// (StationConfigLine) and hands the name down here, and to the workers it starts, so every
// record of one run names the same station whatever a file says later. Where no program set
// it: the host name, as where station.conf names none.
class RecordStation {
public:
    static std::string Name();
    static void SetName(std::string name);
};
