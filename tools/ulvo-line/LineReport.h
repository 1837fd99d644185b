#pragma once

#include "tools/ulvo-line/LineSubcommand.h"

// `ulvo-line report`: the yield report of the whole line (or of one station) counted by the
// store, in the table and JSON object of ulvo-flash --report.
LineSubcommand LineReportCommand();
