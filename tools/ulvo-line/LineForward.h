#pragma once

#include "tools/ulvo-line/LineSubcommand.h"

// `ulvo-line forward [--once]`: sends this station's records to the line store, resuming from
// what the store holds, and then each new record as it is written, until stopped (SIGTERM,
// SIGINT); --once sends what is there and ends.
LineSubcommand LineForwardCommand();
