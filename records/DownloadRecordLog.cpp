#include "records/DownloadRecordLog.h"

#include "platform/error/RunTimeError.h"
#include "platform/folders/PrivateFolders.h"
#include "platform/folders/XdgFolders.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const ErrorSource = "Download record";

[[noreturn]] void Fail(const std::string& path, const std::string& what, int error) {
    throw platform::RunTimeError(
        error == EACCES ? platform::errors::PermissionDenied : platform::errors::FileNotFound,
        ErrorSource,
        path + ": " + what + ": " + std::strerror(error) + "; the download's record is lost.");
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

DownloadRecordLog::DownloadRecordLog() : folder_(platform::UlvoStateFolder()) {}

DownloadRecordLog::DownloadRecordLog(std::string folder) : folder_(std::move(folder)) {}

DownloadRecordLog::DownloadRecordLog(std::string folder, std::int64_t rotateAtBytes)
    : folder_(std::move(folder)), rotateAtBytes_(rotateAtBytes) {}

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

void DownloadRecordLog::Append(const DownloadRecord& record) const {
    AppendLine(record.ToJsonLine());
}

void DownloadRecordLog::AppendLine(const QByteArray& line) const {
    if (const auto failure = platform::MakePrivateFolders(folder_)) {
        Fail(Path(), "cannot create its folder " + failure->folder, failure->error);
    }
    const std::string path = Path();
    for (;;) {
        const Descriptor file(
            ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
        if (file.get() < 0) {
            Fail(path, "cannot open the records file", errno);
        }
        // The lock only orders rotation against appends; the append itself is one write.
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
        if (::stat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino ||
            named.st_dev != opened.st_dev) {
            continue;
        }
        if (opened.st_size > 0 && opened.st_size + line.size() > rotateAtBytes_) {
            Rotate();
            continue;
        }
        const ssize_t written =
            ::write(file.get(), line.constData(), static_cast<size_t>(line.size()));
        if (written < 0) {
            Fail(path, "cannot write the record", errno);
        }
        if (written != line.size()) {
            Fail(path, "the record was cut short", ENOSPC);
        }
        return;
    }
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

std::uint64_t DownloadRecordLog::HighestMovedNumber() const {
    DIR* const folder = ::opendir(folder_.c_str());
    if (folder == nullptr) {
        Fail(folder_, "cannot list the records folder", errno);
    }
    const std::string_view prefix = MovedPrefix;
    const std::string_view suffix = MovedSuffix;
    std::uint64_t highest = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix)) {
            continue;
        }
        const std::string_view digits =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        std::uint64_t number = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // Names that are not wholly a number, or one too large to count on from, are not ours.
        if (error == std::errc() && end == digits.data() + digits.size() &&
            number < UINT64_MAX / 2) {
            highest = std::max(highest, number);
        }
    }
    ::closedir(folder);
    return highest;
}
