#pragma once

#include "image/ApprovedImages.h"

#include <string>

// The highest COM name, from the `[ports]` section of station.conf: the system-wide file
// first, then the user's, found as ApprovedImages finds them. The programs that list or map
// ports read it once at start and hand it to platform::ComNameRange.
//
//   [ports]
//   highest=64
//
// The user's file may lower what the system-wide file sets, never lift it; where the
// system-wide file says nothing, the user's file decides; neither file saying: 16. A locked
// system-wide file is the whole answer, as it is for the approved images: the user's file is
// not read.
class StationConfigPorts {
public:
    // Throws platform::RunTimeError as ApprovedImages::Load does, for either file.
    static int Highest(const std::string& builtIn = ApprovedImages::BuiltInSystemFile);
    static int Highest(const std::string& systemFile, const std::string& userFile);
};
