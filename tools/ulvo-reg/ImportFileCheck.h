#pragma once

#include "registry/RegFileParser.h"

#include <optional>
#include <string>

// Checks a REGEDIT4 file before ulvo-reg imports it. The import applies lines as it reads them,
// so everything it would refuse or silently skip is found here, before anything is written.
// Returns what is wrong with the file (one line naming it), or nothing when it may be imported;
// then `content` holds the file as read, for the import to apply what was checked.
std::optional<std::string> CheckImportFile(const std::string& file, RegFileContent& content);
