#pragma once

#include "tools/ulvo-flash/FlashOptions.h"

#include <string>
#include <vector>

// Everything the tool checks before it starts any worker, so that a bad port or image stops
// the run before anything is sent to any port: the port names (no repeats), the image, and
// every port's device (it exists and can be opened). Throws std::runtime_error with the one
// line to show.
std::vector<std::string> CheckPorts(const FlashOptions& options);
