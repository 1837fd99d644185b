#pragma once

#include "image/FirmwareImage.h"
#include "tools/ulvo-flash/FlashOptions.h"
#include "tools/ulvo-flash/PortArgument.h"

#include <string>
#include <vector>

// Everything the tool checks before it starts any worker, so that a bad port or image stops
// the run before anything is sent to any port: the port names (no repeats), the image, and
// every port's device (it exists, can be opened and no other program holds it). Throws
// std::runtime_error with the one line to show. Returns the ports to download to; --all adds
// to `passedOver` the port listing's line for each port with a COM name it leaves out because
// it cannot be used (closed to this user, held by another program, no hardware behind it, its
// device gone, a link text that is no network address), and a line for each COM name above
// the listed ones, also when it then finds none. Each port keeps the unit named on it, if any; its
// name becomes the one lines and records use ("com3" is COM3).
std::vector<PortArgument> CheckPorts(const FlashOptions& options,
                                     std::vector<std::string>& passedOver);

// The image to send: loaded, then held against the approved images of the station
// configuration and against --expect-sha256. Throws std::runtime_error with the one line to
// show (a file that cannot be used, a configuration that does not read right, an image not
// approved or not the one expected, each with its full hash). Nothing has been opened by then.
FirmwareImage CheckImage(const FlashOptions& options);

// Whether this process can run a worker for each of `ports` side by side within its
// descriptor limit (raised to the hard limit at start). Throws std::runtime_error with the one
// line that says how many ports fit.
void CheckDescriptorRoom(std::size_t ports);
