#pragma once

#include "records/DownloadRecordLog.h"

#include <optional>
#include <string>

// Whether a download's record can be kept, asked before the download begins: the records folder
// is made and the records file opened for appending on the very path a record's write takes, so
// whatever refuses a record there (a folder that cannot be made or written, a records file that
// cannot be opened) refuses it here first. A program that must not flash a unit without its
// record sends nothing then; the window, a technician's tool, says so and goes on.
class RecordKeepingCheck {
public:
    // What stands in the way, naming the folder or file and the cause ("…/downloads.jsonl:
    // cannot open the records file: Read-only file system"); none when records can be kept.
    static std::optional<std::string> Problem(const DownloadRecordLog& log = DownloadRecordLog());
    // A port's set-up error when its record cannot be kept: the problem and what to do.
    static std::string RefusalLine(const std::string& problem);
    // The window's line at start-up: the problem, and that its downloads go unrecorded.
    static std::string WarningLine(const std::string& problem);
};
