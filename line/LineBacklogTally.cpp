/*
 * Brings a count of waiting records up to date after a folder change, as cheaply as the change
 * allows. After takes the stored seq and a snapshot of the files, compares them with the previous
 * tally, and then extends the old count, copies it or has the folder counted whole. Each result
 * carries the seq and files that the next step compares against.
 */
#include "line/LineBacklogTally.h"

#include "records/Descriptor.h"
#include "records/DownloadRecordLog.h"
#include "records/LastRecordSeq.h"
#include "records/LineForwardState.h"
#include "records/RecordFileError.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace line {

LineBacklogTally::Files LineBacklogTally::FilesOf(const std::string& folder) {
    Files files;
    struct stat st {};
    const std::string current = folder + "/" + DownloadRecordLog::FileName;
    // lstat looks at a link itself, in keeping with the O_NOFOLLOW used when the file is opened.
    if (::lstat(current.c_str(), &st) == 0) {
        files.current = true;
        files.device = st.st_dev;
        files.inode = st.st_ino;
    }
    if (DIR* const listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            bool compressed = false;
            if (DownloadRecordLog::MovedNumber(entry->d_name, compressed)) {
                files.moved.emplace_back(entry->d_name);
            }
        }
        ::closedir(listing);
    }
    // readdir promises no order, and Files are compared element by element, so an unsorted list
    // could look like a change.
    std::sort(files.moved.begin(), files.moved.end());
    return files;
}

std::int64_t LineBacklogTally::StoredSeq(const std::string& folder, const std::string& station) {
    const auto state = LineForwardState::Read(folder);
    return state && state->station == station ? state->stored_seq : 0;
}

LineBacklogTally LineBacklogTally::After(const LineBacklogTally& before, const std::string& folder,
                                         const std::string& station) {
    LineBacklogTally after;
    after.storedSeq_ = StoredSeq(folder, station);
    // Listed before the reading: a file moved aside while it reads is a change the next step
    // sees, never one it misses.
    after.files_ = FilesOf(folder);
    // A default tally has storedSeq_ -1 and fails here, so the first step counts whole.
    const bool same = before.storedSeq_ >= 0 && after.storedSeq_ == before.storedSeq_ &&
                      after.files_ == before.files_ && before.waiting_.records > 0;
    if (same && after.files_.current) {
        const std::string path = folder + "/" + DownloadRecordLog::FileName;
        const Descriptor current(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        std::int64_t last = -1;
        try {
            if (current.get() >= 0) {
                last = LastRecordSeq::Find(current.get(), path, folder);
            }
        } catch (const RecordFileError&) {
            last = -1;
        }
        // With lastSeq_ 120, 5 records waiting and a tail at 123, this gives 8 waiting and newest
        // 123. A tail at 118 falls through to the whole count.
        if (last >= before.lastSeq_) {
            after.waiting_ = before.waiting_;
            after.waiting_.records += static_cast<std::uint64_t>(last - before.lastSeq_);
            after.waiting_.newestSeq = last;
            after.lastSeq_ = last;
            return after;
        }
    } else if (same) {
        // No records file and no other file moved: nothing was written.
        after.waiting_ = before.waiting_;
        after.lastSeq_ = before.lastSeq_;
        return after;
    }
    after.waiting_ = LineBacklog::Count(folder, after.storedSeq_);
    after.lastSeq_ = after.waiting_.newestSeq;
    after.countedWhole_ = true;
    return after;
}

} // namespace line
