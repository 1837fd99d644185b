/*
 * Builds the one-line message of a clash from both sides and keeps those sides for whoever catches
 * the exception.
 */
#include "tools/ulvo-line/StationClash.h"

namespace {

// Takes file and line from `here` alone, as the store's side has no place in a records file.
std::string Line(const std::string& station, std::int64_t seq, const StationClash::Side& here,
                 const StationClash::Side& stored) {
    const std::string number = std::to_string(seq);
    return "the station name \"" + station + "\" is used on two PCs: its record " + number +
           " here on " + here.host + " is " + here.record_id + " (" + here.file + " line " +
           std::to_string(here.line) + "), but the line store holds record " + number +
           " of that station from " + stored.host + " as " + stored.record_id +
           "; give each PC a station name of its own ([line] station= in station.conf) and "
           "forward again";
}

} // namespace

// The base class is built first, so Line still reads the arguments whole before the members below
// move them away.
StationClash::StationClash(std::string station, std::int64_t seq, Side here, Side stored)
    : std::runtime_error(Line(station, seq, here, stored)), station_(std::move(station)), seq_(seq),
      here_(std::move(here)), stored_(std::move(stored)) {}
