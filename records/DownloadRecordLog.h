#pragma once

#include "records/DownloadRecord.h"
#include "records/RecordKeeping.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The records file, downloads.jsonl in the state folder, shared by every program and every
// worker process at once. Each record goes out under an exclusive lock of the file, on a
// descriptor opened with O_APPEND, so lines from parallel writers never mix. Records are production
// evidence: nothing here ever deletes one. Past the size limit the file is moved aside whole, as
// downloads-000001.jsonl, downloads-000002.jsonl, … (one more than the highest number there, so
// the names sort by age and never collide), under an exclusive lock on the file being moved, so
// two writers never move the same file or write into one just moved away.
// After a rotation, and outside that lock so other writers go on, the writer that moved the file
// compresses every moved-aside file still plain (RotatedFileCompressor) and removes those past
// their keeping time, as RecordKeeping says. Neither can lose the record just written: when
// compression fails the plain file stays and is tried again after the next rotation.
// The files are never opened through a symbolic link, and the folder must be the user's own
// (platform/folders/PrivateFolders): whoever could plant a link there would choose which file
// gets the records. A line that cannot be written whole is cut back off, so the file always
// ends in a whole line.
// Each record is stamped, under that lock, with its station (RecordStation) and its seq: one more
// than the last seq written in this folder, read from the records there (LastRecordSeq), so the
// numbers run 1, 2, 3, … across every writer and every rotation, and a crash can neither skip
// nor reuse one.
class DownloadRecordLog {
public:
    static constexpr std::int64_t RotateAtBytes = 10 * 1000 * 1000;
    static constexpr const char* FileName = "downloads.jsonl";
    // A moved-aside file is named MovedPrefix + its number (at least MovedDigits digits) +
    // MovedSuffix.
    static constexpr const char* MovedPrefix = "downloads-";
    static constexpr const char* MovedSuffix = ".jsonl";
    static constexpr int MovedDigits = 6;
    // A moved-aside file compressed with gzip keeps its name and adds this.
    static constexpr const char* CompressedSuffix = ".gz";

    // The system's state folder, ${XDG_STATE_HOME:-~/.local/state}/ulvo.
    DownloadRecordLog();
    explicit DownloadRecordLog(std::string folder);
    // A smaller limit than RotateAtBytes, so rotation can be seen without writing 10 MB.
    DownloadRecordLog(std::string folder, std::int64_t rotateAtBytes);
    // With what becomes of moved-aside files given, instead of read from the settings at each
    // rotation.
    DownloadRecordLog(std::string folder, std::int64_t rotateAtBytes, RecordKeeping keeping);

    const std::string& Folder() const { return folder_; }
    std::string Path() const;
    // The name a moved-aside file with this number gets, in the same folder.
    std::string MovedPath(std::uint64_t number) const;
    // Throws RunTimeError naming the file and the cause when the record cannot be written.
    // Returns the record as written, with its station and seq.
    DownloadRecord Append(const DownloadRecord& record) const;
    // A line as it is, unstamped: what is not a download's record (the empty line of
    // OpenForAppend).
    void AppendLine(const QByteArray& line) const;
    // The append alone: true when it moved the full file aside, and what becomes of the moved
    // files is then left to KeepMoved(), for a writer that has something to tell first (the
    // worker its result, which its parent waits for). The record is stamped in place.
    [[nodiscard]] bool AppendBeforeKeeping(DownloadRecord& record) const;
    [[nodiscard]] bool AppendBeforeKeeping(const QByteArray& line) const;
    // Compresses the moved-aside files still plain and removes those kept long enough. Never
    // throws: a failure leaves a plain file for the next rotation.
    void KeepMoved() const;

    // The highest number a moved-aside file has now, plain or compressed, 0 when there is none:
    // a file moved aside later gets a higher one. Throws RunTimeError when the folder cannot be
    // listed.
    std::uint64_t HighestMovedNumber() const;
    // The number in a moved-aside file's name, and whether it is the compressed form; none for
    // another name, or a number too large to count on from.
    static std::optional<std::uint64_t> MovedNumber(std::string_view name, bool& compressed);

    // The one line every program shows when a record could not be written, from the error
    // Append threw: it names the file and the cause.
    static std::string FailureLine(const std::string& errorDescription);

    // Makes the folder and opens the records file for appending as Append does, and writes
    // nothing, so a program can know before a download that its record can be kept. Throws
    // as Append does (RecordFileError for the file's own steps).
    void OpenForAppend() const;

private:
    // Appends the line `lineFor` makes. It is called with the file the line goes to open and
    // locked, so what it reads there still holds when the line is written.
    bool AppendUnderLock(const std::function<QByteArray(int fd)>& lineFor) const;
    // Moves the current file aside; called with the current file locked.
    void Rotate() const;

    std::string folder_;
    std::int64_t rotateAtBytes_ = RotateAtBytes;
    std::optional<RecordKeeping> keeping_;
};
