#pragma once

// ulvo-line's exit statuses.
namespace line_exit {
constexpr int Done = 0;
// Not done: records still wait, or the store could not be reached; trying again may do it.
constexpr int NotDone = 1;
// A usage or set-up error (the command line, station.conf, the store's schema or rights).
constexpr int SetUpError = 2;
// Two PCs use one station name: the store holds this station's seq under another record.
constexpr int StationTwice = 3;
} // namespace line_exit
