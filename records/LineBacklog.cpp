#include "records/LineBacklog.h"

#include "records/BackwardLines.h"
#include "records/Descriptor.h"
#include "records/DownloadRecordLog.h"
#include "records/RecordFolderReader.h"
#include "records/RecordScanner.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A rotation between the listing and the opening of the current file makes the reading start
// over; more than a few in a row would be a folder rotating faster than anyone writes.
constexpr int Attempts = 4;

// The moved-aside files by number, each as the name to read: the compressed form where both
// are there (its compression stopped before the plain file's removal, and it is whole).
std::map<std::uint64_t, std::string> MovedFiles(const std::string& folder) {
    std::map<std::uint64_t, std::string> files;
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return files;
    }
    while (const dirent* entry = ::readdir(listing)) {
        bool compressed = false;
        if (const auto number = DownloadRecordLog::MovedNumber(entry->d_name, compressed)) {
            auto [it, added] = files.emplace(*number, entry->d_name);
            if (!added && compressed) {
                it->second = entry->d_name;
            }
        }
    }
    ::closedir(listing);
    return files;
}

std::uint64_t Highest(const std::map<std::uint64_t, std::string>& files) {
    return files.empty() ? 0 : files.rbegin()->first;
}

class Counting {
public:
    Counting(std::int64_t storedSeq, LineBacklog& backlog) : stored_(storedSeq), out_(backlog) {}

    void Take(const ScannedRecord& record) {
        if (record.seq <= 0) {
            return;
        }
        out_.newestSeq = std::max(out_.newestSeq, record.seq);
        if (record.seq <= stored_) {
            reachedStored_ = true;
            return;
        }
        ++out_.records;
        if (record.seq < oldestSeq_) {
            oldestSeq_ = record.seq;
            out_.oldestEnded = record.ended;
        }
    }
    bool ReachedStored() const { return reachedStored_; }

    // Reads a plain file from its end until the stored seq is reached. `current`: the records
    // file itself, whose last line may still be being written.
    void ReadBackward(int fd, bool current) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ++out_.unreadableFiles;
            return;
        }
        BackwardLines lines(fd, st.st_size, RecordFolderReader::MaxLineBytes);
        BackwardLines::Line line;
        while (!reachedStored_ && lines.Next(line)) {
            if (line.tooLong) {
                ++out_.badLines;
                continue;
            }
            if (line.text.empty()) {
                continue;
            }
            if (scanner_.Scan(line.text, scanned_) != nullptr) {
                // Its writer holds the file's lock until the line is whole; it is counted when
                // its line feed is there.
                if (!(current && line.unterminated)) {
                    ++out_.badLines;
                }
                continue;
            }
            Take(scanned_);
        }
        if (lines.Failed()) {
            ++out_.unreadableFiles;
        }
    }

private:
    std::int64_t stored_;
    LineBacklog& out_;
    std::int64_t oldestSeq_ = std::numeric_limits<std::int64_t>::max();
    bool reachedStored_ = false;
    RecordScanner scanner_;
    ScannedRecord scanned_;
};

} // namespace

LineBacklog LineBacklog::Count(const std::string& folder, std::int64_t storedSeq) {
    LineBacklog backlog;
    for (int attempt = 1;; ++attempt) {
        backlog = LineBacklog{};
        const std::uint64_t before = Highest(MovedFiles(folder));
        const std::string currentPath = folder + "/" + DownloadRecordLog::FileName;
        const Descriptor current(::open(currentPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const std::map<std::uint64_t, std::string> moved = MovedFiles(folder);
        // Moved aside between the listing and the opening: the file opened is not the one
        // after the files listed.
        if (Highest(moved) != before && attempt < Attempts) {
            continue;
        }
        Counting counting(storedSeq, backlog);
        if (current.get() >= 0) {
            counting.ReadBackward(current.get(), true);
        }
        RecordFolderReader reader(folder);
        for (auto it = moved.rbegin(); it != moved.rend() && !counting.ReachedStored(); ++it) {
            const std::string path = folder + "/" + it->second;
            if (!it->second.ends_with(DownloadRecordLog::CompressedSuffix)) {
                Descriptor plain(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                if (plain.get() >= 0) {
                    counting.ReadBackward(plain.get(), false);
                    continue;
                }
            }
            // A compressed file reads only forward, and a plain one compressed since the
            // listing is read as its compressed copy.
            reader.ReadFile(
                path, [&](const ScannedRecord& record) { counting.Take(record); },
                [](const RecordFolderReader::Problem&) {});
        }
        backlog.badLines += reader.BadLines();
        backlog.unreadableFiles += reader.UnreadableFiles();
        return backlog;
    }
}
