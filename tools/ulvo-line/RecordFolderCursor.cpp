/*
 * Reads the numbered moved-aside files and then the growing current file as one stream of lines.
 * Next drains the open moved file first, then opens the next path in queue_, and turns to the
 * current file only when both are used up. OpenCurrent opens the current file and lists the
 * folder, while highestMoved_ keeps a number from being queued twice. A move is noticed by
 * comparing the inode and device of the held descriptor with those now under the current name. The
 * constructor already runs Restart, so the problem sink can be called during construction.
 */
#include "tools/ulvo-line/RecordFolderCursor.h"

#include "records/DownloadRecordLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned ZlibBufferBytes = 256 * 1024;

struct MovedName {
    std::uint64_t number = 0;
    bool compressed = false;
    std::string name;
};

int OpenRecords(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

std::string CannotOpen(int error) {
    if (error == ELOOP) {
        return "cannot open it: it is a symbolic link, and records are never read through one";
    }
    return std::string("cannot open it: ") + std::strerror(error);
}

} // namespace

RecordFolderCursor::RecordFolderCursor(std::string folder, ProblemSink problem)
    : folder_(std::move(folder)), currentPath_(folder_ + "/" + DownloadRecordLog::FileName),
      problem_(std::move(problem)), movedBuffer_(RecordFolderReader::MaxLineBytes),
      currentBuffer_(RecordFolderReader::MaxLineBytes) {
    Restart();
}

RecordFolderCursor::~RecordFolderCursor() {
    CloseMoved();
    CloseCurrent();
}

void RecordFolderCursor::Restart() {
    CloseMoved();
    CloseCurrent();
    queue_.clear();
    // Back to 0, so that the listing in OpenCurrent queues each numbered file again instead of
    // passing it over as seen.
    highestMoved_ = 0;
    OpenCurrent();
}

bool RecordFolderCursor::Next(Line& line) {
    for (;;) {
        if (moved_ != nullptr) {
            if (NextMoved(line)) {
                return true;
            }
            CloseMoved();
            continue;
        }
        if (!queue_.empty()) {
            OpenMoved(queue_.front());
            queue_.pop_front();
            continue;
        }
        if (current_ < 0) {
            OpenCurrent();
            // This look may have queued moved files even though the current one is absent; they
            // must be read before false is returned.
            if (current_ < 0 && queue_.empty()) {
                return false;
            }
            continue;
        }
        const Step step = NextCurrent(line);
        if (step == Step::Line) {
            return true;
        }
        // Still the current file: everything written so far is read.
        if (step == Step::Nothing) {
            return false;
        }
    }
}

bool RecordFolderCursor::Tell(LineBuffer::Take take, std::string_view text, const std::string& file,
                              std::uint64_t number, Line& line) {
    if (take == LineBuffer::Take::TooLong) {
        problem_({file, number, "the line is longer than any record"});
        return false;
    }
    if (text.empty()) {
        return false;
    }
    line.text = text;
    line.file = &file;
    line.number = number;
    return true;
}

void RecordFolderCursor::OpenMoved(const std::string& listed) {
    movedPath_ = listed;
    int fd = OpenRecords(movedPath_);
    // Compressed and removed since the folder was listed: its compressed copy holds it.
    if (fd < 0 && errno == ENOENT && !movedPath_.ends_with(DownloadRecordLog::CompressedSuffix)) {
        movedPath_ += DownloadRecordLog::CompressedSuffix;
        fd = OpenRecords(movedPath_);
    }
    if (fd < 0) {
        problem_({movedPath_, 0, CannotOpen(errno)});
        return;
    }
    // zlib reads a file that is not compressed as it is, so both forms take one path.
    moved_ = gzdopen(fd, "rb");
    // gzdopen takes over the descriptor only when it succeeds, and gzclose closes it then; on
    // failure it must be closed here.
    if (moved_ == nullptr) {
        ::close(fd);
        problem_({movedPath_, 0, "cannot open it: out of memory"});
        return;
    }
    gzbuffer(moved_, ZlibBufferBytes);
    movedLine_ = 0;
    movedAtEnd_ = false;
    movedBuffer_.Clear();
}

void RecordFolderCursor::CloseMoved() {
    if (moved_ != nullptr) {
        gzclose(moved_);
        moved_ = nullptr;
    }
}

bool RecordFolderCursor::NextMoved(Line& line) {
    for (;;) {
        std::string_view text;
        LineBuffer::Take take = movedBuffer_.Next(text);
        // A last line without a newline is not given by Next, so at the end of the file Rest hands
        // it out; the round after that finds nothing and ends the file.
        if (take == LineBuffer::Take::None && movedAtEnd_) {
            take = movedBuffer_.Rest(text);
            if (take == LineBuffer::Take::None) {
                return false;
            }
        }
        if (take != LineBuffer::Take::None) {
            if (Tell(take, text, movedPath_, ++movedLine_, line)) {
                return true;
            }
            continue;
        }
        std::size_t room = 0;
        char* into = movedBuffer_.Room(room);
        const int got = gzread(moved_, into, static_cast<unsigned>(room));
        if (got > 0) {
            movedBuffer_.Filled(static_cast<std::size_t>(got));
            continue;
        }
        // zlib reports a stream cut short through the error code beside a zero result, not through
        // a negative one. What was unpacked before the cut is still handed out.
        int code = Z_OK;
        const char* message = gzerror(moved_, &code);
        if (got < 0) {
            problem_({movedPath_, movedLine_ + 1,
                      std::string("cannot read on: ") + (message != nullptr ? message : "")});
            return false;
        }
        if (code != Z_OK) {
            problem_({movedPath_, movedLine_ + 1, "the compressed file ends too soon"});
        }
        movedAtEnd_ = true;
    }
}

void RecordFolderCursor::OpenCurrent() {
    // Read before CloseCurrent sets current_ to -1. A descriptor still held here belongs to a file
    // read to its end, whose moved name must not be queued again.
    const bool finished = current_ >= 0;
    const ino_t finishedInode = currentInode_;
    const dev_t finishedDevice = currentDevice_;
    CloseCurrent();
    if (finished) {
        QueueMovedSince(true, finishedInode, finishedDevice);
    }
    // A few tries at most: each is lost only to a rotation between the opening and the look.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = OpenRecords(currentPath_);
        struct stat opened {};
        if (fd < 0 || ::fstat(fd, &opened) != 0) {
            if (fd >= 0) {
                ::close(fd);
            } else if (errno != ENOENT && !toldCurrent_) {
                toldCurrent_ = true;
                problem_({currentPath_, 0, CannotOpen(errno)});
            }
            QueueMovedSince(false, 0, 0);
            return;
        }
        current_ = fd;
        currentInode_ = opened.st_ino;
        currentDevice_ = opened.st_dev;
        currentOffset_ = 0;
        currentLine_ = 0;
        currentBuffer_.Clear();
        // Listed after the opening: every file moved aside before it is listed here. When the
        // file opened is still the current one after the listing, the next number moved aside
        // is this file's own.
        QueueMovedSince(false, 0, 0);
        // After a move in between, the opened file may already be queued under its number and
        // would be read twice. It is dropped and the new one tried; this listing or the next one
        // queues its number.
        if (!MovedAway()) {
            return;
        }
        CloseCurrent();
    }
}

void RecordFolderCursor::CloseCurrent() {
    if (current_ >= 0) {
        ::close(current_);
        current_ = -1;
    }
    finishing_ = false;
    drained_ = false;
}

void RecordFolderCursor::QueueMovedSince(bool finished, ino_t finishedInode, dev_t finishedDevice) {
    std::vector<MovedName> names;
    if (DIR* const listing = ::opendir(folder_.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            MovedName name;
            const auto number = DownloadRecordLog::MovedNumber(entry->d_name, name.compressed);
            if (number && *number > highestMoved_) {
                name.number = *number;
                name.name = entry->d_name;
                names.push_back(std::move(name));
            }
        }
        ::closedir(listing);
    }
    // By number, the compressed form of a number before its plain form, which is then skipped:
    // the compressed copy is renamed into place only once whole.
    std::sort(names.begin(), names.end(), [](const MovedName& a, const MovedName& b) {
        return a.number != b.number ? a.number < b.number : a.compressed > b.compressed;
    });
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Say highestMoved_ is 3 and the folder holds 4 compressed, 4 plain and 5 plain. The
        // second 4 is skipped as a repeat, so 4 compressed and 5 are queued and highestMoved_ ends
        // at 5. With finished set, the first 4 is skipped too and only 5 is queued.
        highestMoved_ = std::max(highestMoved_, names[i].number);
        if (i > 0 && names[i].number == names[i - 1].number) {
            continue;
        }
        const std::string path = folder_ + "/" + names[i].name;
        // The first number moved aside after the finished file was opened is that file, just
        // read to its end through its descriptor: compressed since, or still plain under it.
        if (finished && i == 0) {
            struct stat st {};
            const bool same =
                names[i].compressed || (::lstat(path.c_str(), &st) == 0 &&
                                        st.st_ino == finishedInode && st.st_dev == finishedDevice);
            if (same) {
                continue;
            }
        }
        queue_.push_back(path);
    }
}

// lstat looks at the name itself, so a link put in its place counts as another file, and so does a
// missing name. The held descriptor keeps its inode from being reused, so an equal pair means the
// same file.
bool RecordFolderCursor::MovedAway() const {
    struct stat named {};
    return ::lstat(currentPath_.c_str(), &named) != 0 || named.st_ino != currentInode_ ||
           named.st_dev != currentDevice_;
}

// Fetches one piece of new bytes; false means there were none or the read failed. The size is
// taken and the bytes are read under one lock, never past that size. With little room in the
// buffer a piece can end inside a line, and a later call brings the remainder.
bool RecordFolderCursor::ReadCurrent() {
    while (::flock(current_, LOCK_SH) != 0) {
        if (errno != EINTR) {
            break;
        }
    }
    struct stat st {};
    ssize_t got = 0;
    if (::fstat(current_, &st) == 0 && st.st_size > currentOffset_) {
        std::size_t room = 0;
        char* into = currentBuffer_.Room(room);
        const auto wanted =
            std::min<std::size_t>(room, static_cast<std::size_t>(st.st_size - currentOffset_));
        do {
            got = ::pread(current_, into, wanted, currentOffset_);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            problem_({currentPath_, currentLine_ + 1,
                      std::string("cannot read on: ") + std::strerror(errno)});
        }
    }
    ::flock(current_, LOCK_UN);
    if (got <= 0) {
        return false;
    }
    currentBuffer_.Filled(static_cast<std::size_t>(got));
    currentOffset_ += got;
    return true;
}

RecordFolderCursor::Step RecordFolderCursor::NextCurrent(Line& line) {
    // The previous call handed out the file's last line. The switch waited until now because
    // OpenCurrent clears the buffer that line came from.
    if (drained_) {
        OpenCurrent();
        return Step::Switched;
    }
    for (;;) {
        std::string_view text;
        const LineBuffer::Take take = currentBuffer_.Next(text);
        if (take != LineBuffer::Take::None) {
            if (Tell(take, text, currentPath_, ++currentLine_, line)) {
                return Step::Line;
            }
            continue;
        }
        if (ReadCurrent()) {
            continue;
        }
        // A writer may have added records between the empty read above and the move, so a moved
        // file is read again before it counts as done. Without this round those records would be
        // lost, since the switch skips the file's moved name.
        if (!finishing_) {
            if (!MovedAway()) {
                return Step::Nothing;
            }
            // Writers write into a file only while it is the current one, under its lock:
            // once moved it is whole, and read to its end once more.
            finishing_ = true;
            continue;
        }
        drained_ = true;
        const LineBuffer::Take rest = currentBuffer_.Rest(text);
        if (rest != LineBuffer::Take::None &&
            Tell(rest, text, currentPath_, ++currentLine_, line)) {
            return Step::Line;
        }
        OpenCurrent();
        return Step::Switched;
    }
}
