#pragma once

#include "tools/ulvo-line/LineSubcommand.h"

// `ulvo-line status`: how many of this station's records the store does not hold yet and since
// when, and for the store, each station's last record and every gap in its seq.
LineSubcommand LineStatusCommand();
