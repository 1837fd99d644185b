#pragma once

#include "platform/serial/PortName.h"

#include <optional>
#include <string>

// Whether port COM<n> can be used for a download: it has a COM name, its device is there, the
// user may open it and no other program holds it. Opens and closes the device, sends nothing.
// Returns the port listing's line that says what is wrong and what to do, or nothing when the
// port can be used.
std::optional<std::string> CheckPort(int port);
// The same for a port name: a COM name as above; a network port named by its address is not
// connected to here (a serial server may drop its current client for a new one), so its
// answer comes when the download opens it.
std::optional<std::string> CheckPort(const platform::PortName& name);
