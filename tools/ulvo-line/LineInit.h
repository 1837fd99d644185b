#pragma once

#include "tools/ulvo-line/LineSubcommand.h"

// `ulvo-line init`: creates the store's schema or brings an older one up to date, and with
// --grant ROLE lets a station's role insert and read records.
LineSubcommand LineInitCommand();
