#pragma once

#include <string>
#include <vector>

// ulvo-flash --image-sha256 FILE: the SHA-256 of each file's image as the loader makes it (the
// whole flash, 0xFF where the file gives nothing), the hash records, station.conf and
// --expect-sha256 mean. For a raw image that is sha256sum of the file; for Intel HEX and
// S-records it is not. One line per file in sha256sum's shape ("HASH  FILE") on standard
// output, so a line can be handed to --expect-sha256 as it is; a file that cannot be loaded
// gets its one line on standard error. Returns the exit status: 0 every file hashed, 2 any not.
int PrintImageHashes(const std::vector<std::string>& files);
