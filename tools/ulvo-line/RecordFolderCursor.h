#pragma once

#include "records/RecordFolderReader.h"
#include "tools/ulvo-line/LineBuffer.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <zlib.h>

// The lines of a records folder oldest first, as RecordFolderReader orders its files (the
// moved-aside files by number, compressed or plain, then downloads.jsonl), each with its file
// and line number, and then the lines written later as they come. The current file is held
// open and read under a shared lock of it, which writers take exclusively for each record, so
// only whole records are read from it. When writers move it aside, it is finished through the
// descriptor held (compressed and removed meanwhile or not), then the files moved aside since
// and the new current file follow. Should a file come twice all the same (its number taken by
// hand), its records come again, and the forwarder drops what it has passed by their seq.
// Files are never opened through a link.
class RecordFolderCursor {
public:
    using Problem = RecordFolderReader::Problem;
    using ProblemSink = std::function<void(const Problem&)>;

    struct Line {
        std::string_view text;
        const std::string* file = nullptr;
        std::uint64_t number = 0;
    };

    RecordFolderCursor(std::string folder, ProblemSink problem);
    ~RecordFolderCursor();
    RecordFolderCursor(const RecordFolderCursor&) = delete;
    RecordFolderCursor& operator=(const RecordFolderCursor&) = delete;

    const std::string& Folder() const { return folder_; }
    // From the oldest file again.
    void Restart();
    // The next line written so far, or false when every whole line there is has been read.
    // A line too long for any record, or a file that cannot be read whole, goes to the problem
    // sink and is passed over.
    bool Next(Line& line);

private:
    enum class Step { Line, Nothing, Switched };

    bool NextMoved(Line& line);
    Step NextCurrent(Line& line);
    void OpenMoved(const std::string& path);
    void CloseMoved();
    // Opens downloads.jsonl if it is there and queues the files moved aside since the last look.
    void OpenCurrent();
    void CloseCurrent();
    // Queues the files moved aside with a number not yet seen; `finished`: skips the one the
    // file just finished through its descriptor became.
    void QueueMovedSince(bool finished, ino_t finishedInode, dev_t finishedDevice);
    bool MovedAway() const;
    bool ReadCurrent();
    bool Tell(LineBuffer::Take take, std::string_view text, const std::string& file,
              std::uint64_t number, Line& line);

    std::string folder_;
    std::string currentPath_;
    ProblemSink problem_;
    std::uint64_t highestMoved_ = 0;
    std::deque<std::string> queue_;

    gzFile moved_ = nullptr;
    std::string movedPath_;
    std::uint64_t movedLine_ = 0;
    bool movedAtEnd_ = false;
    LineBuffer movedBuffer_;

    int current_ = -1;
    ino_t currentInode_ = 0;
    dev_t currentDevice_ = 0;
    off_t currentOffset_ = 0;
    std::uint64_t currentLine_ = 0;
    // The current file was moved aside and is being finished.
    bool finishing_ = false;
    // Finished to its end: the next call opens the new current file.
    bool drained_ = false;
    // Told once that downloads.jsonl cannot be opened, not at every look.
    bool toldCurrent_ = false;
    LineBuffer currentBuffer_;
};
