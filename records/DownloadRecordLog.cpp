#include "records/DownloadRecordLog.h"

#include "platform/error/RunTimeError.h"
#include "platform/folders/PrivateFolders.h"
#include "platform/folders/XdgFolders.h"
#include "records/Descriptor.h"
#include "records/LastRecordSeq.h"
#include "records/RecordFileError.h"
#include "records/RecordStation.h"
#include "records/RotatedFileCompressor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void Lose(std::int32_t number, const std::string& path, const std::string& why) {
    throw RecordFileError(number, path, why);
}

[[noreturn]] void Fail(const std::string& path, const std::string& what, int error) {
    throw RecordFileError(path, what, error);
}

[[noreturn]] void FailFolder(const std::string& path, const platform::FolderFailure& failure) {
    if (failure.refusal.empty()) {
        Fail(path, "cannot create its folder " + failure.folder, failure.error);
    }
    Lose(platform::errors::PermissionDenied, path, "its folder " + failure.Description());
}

// Writes the whole line at the end of the locked file, or leaves the file as it was: a line cut
// short (the disk full, the file-size limit reached) would have the next record glued onto it,
// and both would be lost to every reader.
void WriteWhole(int fd, const std::string& path, std::int64_t sizeBefore, const QByteArray& line) {
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t wrote =
            ::write(fd, line.constData() + written, static_cast<size_t>(line.size() - written));
        if (wrote > 0) {
            written += wrote;
            continue;
        }
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A regular file that takes nothing without an error is full as well.
        const int error = wrote < 0 ? errno : ENOSPC;
        if (written > 0 && ::ftruncate(fd, static_cast<off_t>(sizeBefore)) != 0) {
            Lose(platform::errors::FileNotFound, path,
                 std::string("cannot write the whole record (") + std::strerror(error) +
                     "), and the part written could not be removed (" + std::strerror(errno) +
                     "): the file ends in an unfinished line");
        }
        Fail(path, "cannot write the record", error);
    }
}

} // namespace

DownloadRecordLog::DownloadRecordLog() : folder_(platform::UlvoStateFolder()) {}

DownloadRecordLog::DownloadRecordLog(std::string folder) : folder_(std::move(folder)) {}

DownloadRecordLog::DownloadRecordLog(std::string folder, std::int64_t rotateAtBytes)
    : folder_(std::move(folder)), rotateAtBytes_(rotateAtBytes) {}

DownloadRecordLog::DownloadRecordLog(std::string folder, std::int64_t rotateAtBytes,
                                     RecordKeeping keeping)
    : folder_(std::move(folder)), rotateAtBytes_(rotateAtBytes), keeping_(keeping) {}

std::string DownloadRecordLog::Path() const {
    return folder_ + "/" + FileName;
}

std::string DownloadRecordLog::MovedPath(std::uint64_t number) const {
    std::string digits = std::to_string(number);
    if (digits.size() < static_cast<std::size_t>(MovedDigits)) {
        digits.insert(0, static_cast<std::size_t>(MovedDigits) - digits.size(), '0');
    }
    return folder_ + "/" + MovedPrefix + digits + MovedSuffix;
}

std::string DownloadRecordLog::FailureLine(const std::string& errorDescription) {
    return "The download record could not be written: " + errorDescription;
}

DownloadRecord DownloadRecordLog::Append(const DownloadRecord& record) const {
    DownloadRecord stamped = record;
    if (AppendBeforeKeeping(stamped)) {
        KeepMoved();
    }
    return stamped;
}

void DownloadRecordLog::AppendLine(const QByteArray& line) const {
    if (AppendBeforeKeeping(line)) {
        KeepMoved();
    }
}

bool DownloadRecordLog::AppendBeforeKeeping(DownloadRecord& record) const {
    record.station = RecordStation::Name();
    const std::string path = Path();
    return AppendUnderLock([&](int fd) {
        record.seq = LastRecordSeq::Find(fd, path, folder_) + 1;
        // A file left ending inside a line (the power lost mid-write) gets its line end first,
        // so the record starts a line of its own instead of being glued to that fragment.
        char last = '\n';
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1) {
            Fail(path, "cannot read the records file's last line", errno);
        }
        return last == '\n' ? record.ToJsonLine() : '\n' + record.ToJsonLine();
    });
}

bool DownloadRecordLog::AppendBeforeKeeping(const QByteArray& line) const {
    return AppendUnderLock([&line](int) { return line; });
}

bool DownloadRecordLog::AppendUnderLock(const std::function<QByteArray(int fd)>& lineFor) const {
    if (const auto failure = platform::MakePrivateFolders(folder_)) {
        FailFolder(Path(), *failure);
    }
    const std::string path = Path();
    bool rotated = false;
    for (;;) {
        // Never through a link: whoever could plant one would choose which file gets the record.
        const Descriptor file(
            ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0 && errno == ELOOP) {
            Lose(platform::errors::PermissionDenied, path,
                 "is a symbolic link, and records are never written through one: move it away");
        }
        if (file.get() < 0) {
            Fail(path, "cannot open the records file", errno);
        }
        // The lock orders rotation against appends, and keeps the file's end where this writer
        // found it until its line is whole, so a line cut short can be cut back off.
        while (::flock(file.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                Fail(path, "cannot lock the records file", errno);
            }
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(file.get(), &opened) != 0) {
            Fail(path, "cannot read the records file's size", errno);
        }
        // Another writer moved the file aside while this one waited for the lock: start over
        // on the new file.
        if (::lstat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino ||
            named.st_dev != opened.st_dev) {
            continue;
        }
        // Made under the lock: a record's seq follows the last one in the file now locked.
        const QByteArray line = lineFor(file.get());
        if (opened.st_size > 0 && opened.st_size + line.size() > rotateAtBytes_) {
            Rotate();
            rotated = true;
            continue;
        }
        WriteWhole(file.get(), path, opened.st_size, line);
        break;
    }
    return rotated;
}

// Numbered rather than dated: the numbers sort by age whatever the clock does, and one more than
// the highest taken is free, since only the holder of the current file's lock moves a file.
// The move still refuses to replace a file, so a name taken by hand is skipped, never lost.
void DownloadRecordLog::Rotate() const {
    const std::string path = Path();
    std::uint64_t number = HighestMovedNumber();
    for (;;) {
        ++number;
        const std::string to = MovedPath(number);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            return;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            Fail(path, "cannot move the full records file aside to " + to, errno);
        }
        // A file system without RENAME_NOREPLACE: link() refuses an existing name too. A crash
        // between the two steps leaves the same file under both names, never a lost one.
        if (::link(path.c_str(), to.c_str()) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            Fail(path, "cannot move the full records file aside to " + to, errno);
        }
        if (::unlink(path.c_str()) != 0) {
            Fail(path, "cannot move the full records file aside to " + to, errno);
        }
        return;
    }
}

std::optional<std::uint64_t> DownloadRecordLog::MovedNumber(std::string_view name,
                                                            bool& compressed) {
    const std::string_view prefix = MovedPrefix;
    const std::string_view suffix = MovedSuffix;
    compressed = name.ends_with(CompressedSuffix);
    if (compressed) {
        name.remove_suffix(std::string_view(CompressedSuffix).size());
    }
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || number >= UINT64_MAX / 2) {
        return std::nullopt;
    }
    return number;
}

namespace {

struct MovedFile {
    std::string name;
    bool compressed = false;
};

std::vector<MovedFile> MovedFiles(const std::string& folder) {
    std::vector<MovedFile> files;
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return files;
    }
    while (const dirent* entry = ::readdir(listing)) {
        bool compressed = false;
        if (DownloadRecordLog::MovedNumber(entry->d_name, compressed)) {
            files.push_back({entry->d_name, compressed});
        }
    }
    ::closedir(listing);
    return files;
}

} // namespace

std::uint64_t DownloadRecordLog::HighestMovedNumber() const {
    DIR* const folder = ::opendir(folder_.c_str());
    if (folder == nullptr) {
        Fail(folder_, "cannot list the records folder", errno);
    }
    std::uint64_t highest = 0;
    while (const dirent* entry = ::readdir(folder)) {
        // A compressed file keeps its number taken: the next file moved aside gets a new one.
        bool compressed = false;
        if (const auto number = MovedNumber(entry->d_name, compressed)) {
            highest = std::max(highest, *number);
        }
    }
    ::closedir(folder);
    return highest;
}

void DownloadRecordLog::KeepMoved() const {
    const RecordKeeping keeping = keeping_ ? *keeping_ : RecordKeeping::FromSettings();
    if (keeping.compress) {
        for (const MovedFile& file : MovedFiles(folder_)) {
            if (!file.compressed) {
                // A failure leaves the plain file, which the next rotation tries again.
                RotatedFileCompressor::Compress(folder_ + "/" + file.name);
            }
        }
    }
    if (keeping.keep.count() > 0) {
        // A moved-aside file was last written when its last record was: its age is that
        // record's.
        const auto now = std::chrono::system_clock::now();
        for (const MovedFile& file : MovedFiles(folder_)) {
            const std::string path = folder_ + "/" + file.name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) {
                continue;
            }
            const auto written = std::chrono::system_clock::from_time_t(st.st_mtime);
            if (now - written > keeping.keep) {
                ::unlink(path.c_str());
            }
        }
    }
}

// An empty line goes the whole way of a record's write: the folder made, the file opened,
// locked and moved aside when full, as the next record would find them; writing nothing
// leaves the file as it was.
void DownloadRecordLog::OpenForAppend() const {
    AppendLine(QByteArray());
}
