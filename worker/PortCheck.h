#pragma once

#include <optional>
#include <string>

// Whether port COM<n> can be used for a download: it has a COM name, its device exists and the
// user may open it. Opens and closes the device, sends nothing. Returns the line that says what
// is wrong and what to do, or nothing when the port can be used.
std::optional<std::string> CheckPort(int port);
