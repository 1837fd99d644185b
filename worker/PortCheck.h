#pragma once

#include <optional>
#include <string>

// Whether port COM<n> can be used for a download: it has a COM name, its device is there, the
// user may open it and no other program holds it. Opens and closes the device, sends nothing.
// Returns the port listing's line that says what is wrong and what to do, or nothing when the
// port can be used.
std::optional<std::string> CheckPort(int port);
