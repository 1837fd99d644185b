/*
 * Holds one station name for the process; the first Name with none set stores the default.
 */
#include "records/RecordStation.h"

#include "image/StationConfigLine.h"

#include <mutex>
#include <optional>

namespace {

std::mutex guard;
std::optional<std::string> given;

} // namespace

std::string RecordStation::Name() {
    const std::lock_guard lock(guard);
    if (!given) {
        given = StationConfigLine::DefaultStation();
    }
    // Copied while the lock is still held.
    return *given;
}

void RecordStation::SetName(std::string name) {
    const std::lock_guard lock(guard);
    given = std::move(name);
}
