#pragma once

#include <cstdint>
#include <string>

// The records of a records folder that wait for the line store: those that carry a seq above
// the highest the store is known to hold (LineForwardState), with the end time of the oldest of
// them, for the station's line "12 records waiting for the line store since 10:42" and
// `ulvo-line status`.
// The files are read newest first, the current file from its end, and the reading stops at the
// first record whose seq is not above the one stored, so a station that is caught up reads only
// the tail of its file. A record without a seq (written before the station numbered its
// records) is passed over: it is not counted here, and does not stop the reading.
struct LineBacklog {
    // Records waiting.
    std::uint64_t records = 0;
    // When the oldest of them ended, milliseconds since the epoch; 0 when none waits.
    std::int64_t oldestEnded = 0;
    // Lines read on the way that are not records, and files that could not be read whole.
    std::uint64_t badLines = 0;
    std::uint64_t unreadableFiles = 0;
    // The highest seq read on the way, waiting or not: the folder's last numbered record when
    // the count began, for a follower that counts the records appended since by their seqs
    // alone. 0 when no numbered record was read.
    std::int64_t newestSeq = 0;

    static LineBacklog Count(const std::string& folder, std::int64_t storedSeq);
};
