#pragma once

#include "image/ApprovedImages.h"

#include <optional>
#include <string>
#include <string_view>

// The station's place in the line, from the `[line]` section of station.conf: the system-wide
// file first, then the user's, found as ApprovedImages finds them.
//
//   [line]
//   station=ST-01
//   database=host=db1 dbname=line user=station
//
// A locked system-wide file is the whole answer: the user's file is not read. Otherwise a key
// the system-wide file gives holds, and the user's file gives the rest. The station's name is
// the host name where neither file names it; the store is none. Every program that writes
// records reads the name once at start, so all the records of one records folder carry it.
class StationConfigLine {
public:
    // A station's name fits in a line, a table cell and the store's key.
    static constexpr std::size_t MostStationBytes = 64;

    // Throws platform::RunTimeError as ApprovedImages::Load does, for either file.
    static StationConfigLine Read(const std::string& builtIn = ApprovedImages::BuiltInSystemFile);
    static StationConfigLine Read(const std::string& systemFile, const std::string& userFile);

    const std::string& Station() const { return station_; }
    // The libpq connection string or URI of the line store; none when no store is set.
    const std::optional<std::string>& Database() const { return database_; }

    // Why `name` cannot name a station (empty, longer than MostStationBytes, a control
    // character in it), or none.
    static std::optional<std::string> StationNameFault(std::string_view name);
    // The station's name where no file gives one: the host name, cut to a name's length.
    static std::string DefaultStation();

private:
    std::string station_;
    std::optional<std::string> database_;
};
