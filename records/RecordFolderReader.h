#pragma once

#include "records/RecordScanner.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reads every download record kept in a records folder: the rotated files oldest first, plain
// (downloads-000001.jsonl) or compressed (downloads-000001.jsonl.gz), then downloads.jsonl.
// Files stream through a buffer of fixed size, line by line, whatever their length. A line that
// is not a record, or longer than MaxLineBytes, is skipped and told; a file that cannot be
// opened or ends inside its compressed data is told and the others are read.
// A rotated file is compressed beside itself and only then removed; when both are there
// (compression was interrupted before the removal) the compressed copy is complete, since it
// is renamed into place only once whole, and the plain file is skipped, so no record counts
// twice.
class RecordFolderReader {
public:
    static constexpr std::size_t MaxLineBytes = 64 * 1024;

    // A line that is not a record, or a file that could not be read whole (line 0).
    struct Problem {
        std::string file;
        std::uint64_t line = 0;
        std::string why;
    };

    explicit RecordFolderReader(std::string folder);

    // The record files in the order they are read, as paths.
    std::vector<std::string> Files() const;

    // Calls `record` for each record of each file in order and `problem` for each line or file
    // that could not be read.
    void Read(const std::function<void(const ScannedRecord&)>& record,
              const std::function<void(const Problem&)>& problem);

    std::uint64_t FilesRead() const { return filesRead_; }
    std::uint64_t Records() const { return records_; }
    std::uint64_t BadLines() const { return badLines_; }
    std::uint64_t UnreadableFiles() const { return unreadableFiles_; }

    // One of the folder's files, as Read reads each, for a reader that picks its own files.
    void ReadFile(const std::string& path, const std::function<void(const ScannedRecord&)>& record,
                  const std::function<void(const Problem&)>& problem);

private:
    std::string folder_;
    RecordScanner scanner_;
    ScannedRecord scanned_;
    std::uint64_t filesRead_ = 0;
    std::uint64_t records_ = 0;
    std::uint64_t badLines_ = 0;
    std::uint64_t unreadableFiles_ = 0;
};
