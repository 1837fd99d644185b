#pragma once

#include "records/LineBacklog.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace line {

// What the station knows of the records waiting for the line store, carried from one change of
// the records folder to the next so that the common change costs a look at the records file's
// tail. A folder's seqs have no gaps, so while the store holds what it held and the files are
// the files they were, a record written adds its seq's distance from the last one to the count
// and the oldest waiting record stays the oldest. A commit of the forwarder (another stored
// seq), a file moved aside, compressed or removed, a records file replaced, a first record
// waiting, or a tail that reads lower than before: each is counted over again whole by
// LineBacklog::Count, which stays the truth. Lines that are not records are those of the last
// whole count.
class LineBacklogTally {
public:
    // The tally after a change of `folder`, from the one before it (a default one: none yet).
    // The stored seq is the forwarder's state file's when it names `station`, else 0.
    static LineBacklogTally After(const LineBacklogTally& before, const std::string& folder,
                                  const std::string& station);

    const LineBacklog& Waiting() const { return waiting_; }
    // Whether this step counted the folder whole.
    bool CountedWhole() const { return countedWhole_; }

private:
    // The files whose change makes the count start over: the records file as the inode it is,
    // and the moved-aside files by name.
    struct Files {
        bool current = false;
        dev_t device = 0;
        ino_t inode = 0;
        std::vector<std::string> moved;
        bool operator==(const Files&) const = default;
    };
    static Files FilesOf(const std::string& folder);
    static std::int64_t StoredSeq(const std::string& folder, const std::string& station);

    LineBacklog waiting_;
    // -1: nothing counted yet.
    std::int64_t storedSeq_ = -1;
    std::int64_t lastSeq_ = 0;
    Files files_;
    bool countedWhole_ = false;
};

} // namespace line
