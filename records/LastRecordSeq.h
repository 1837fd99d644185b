#pragma once

#include "records/RecordScanner.h"

#include <cstdint>
#include <optional>
#include <string>

// The seq of the last numbered record written in a records folder, read from the records
// themselves: the number lives in the same line as its record, so no crash can leave a number
// used without its record, or a record without its number. The current file is read from its
// end, line by line, past lines that are not numbered records (a line cut short, an old record
// without a seq); when it holds none (it was just moved aside, or every record in it is older
// than numbering) the newest moved-aside file is read, plain from its end or compressed whole.
// A moved file that is compressed while it is looked for is read in its compressed form.
class LastRecordSeq {
public:
    // `current` is downloads.jsonl, open for reading and locked by the caller, so no number is
    // written meanwhile. 0 when no record of the folder carries one: numbering starts at 1.
    // Throws RecordFileError naming a file that is there but cannot be read.
    static std::int64_t Find(int current, const std::string& currentPath,
                             const std::string& folder);

private:
    struct Found {
        std::optional<std::int64_t> seq;
        bool anyRecord = false;
    };
    static Found FromEnd(int fd, const std::string& path, RecordScanner& scanner);
    static Found Whole(int fd, const std::string& path, RecordScanner& scanner);
};
