#pragma once

#include "records/DownloadRecordLog.h"

#include <cstdint>
#include <string>

// Looks for the record of one download by its record_id, only where a record written after the
// search was made can be: the current records file and the files moved aside since (numbered
// above the highest there was then, plain or compressed). A program that lost a worker looks
// there for the worker's own record before it writes one for it, so a worker killed between
// its record and its result still leaves exactly one.
class RecordIdSearch {
public:
    // Notes which moved-aside files are there now.
    explicit RecordIdSearch(DownloadRecordLog log = DownloadRecordLog());

    // Whether a record with this id was written since. A file that cannot be read counts as
    // not holding it: a record written twice is better than one not written at all.
    bool Found(const std::string& recordId) const;

private:
    DownloadRecordLog log_;
    std::uint64_t movedBefore_ = 0;
};
