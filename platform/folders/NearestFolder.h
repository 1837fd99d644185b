#pragma once

#include <string>

namespace platform {

// The folder itself when it is there, else the nearest folder above it that is; empty when none
// is. A watch on a folder that is made later (the COM names folder on first use, /dev/serial when
// the first adapter with a stable name comes, the records folder at the first record) watches
// this one until the folder itself is there.
std::string NearestFolder(std::string path);

} // namespace platform
