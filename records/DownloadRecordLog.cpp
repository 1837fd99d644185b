#include "records/DownloadRecordLog.h"

#include "platform/error/RunTimeError.h"
#include "platform/folders/PrivateFolders.h"
#include "platform/folders/XdgFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

std::string DownloadRecordLog::Path() const {
    return folder_ + "/" + FileName;
}

void DownloadRecordLog::Append(const DownloadRecord& record) const {
    AppendLine(record.ToJsonLine());
}

void DownloadRecordLog::AppendLine(const QByteArray& line) const {
    if (const auto failure = platform::MakePrivateFolders(folder_)) {
        Fail(failure->folder, "cannot create the folder", failure->error);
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
        if (opened.st_size > 0 && opened.st_size + line.size() > RotateAtBytes) {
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

void DownloadRecordLog::Rotate() const {
    const std::string path = Path();
    for (int n = KeptOldFiles - 1; n >= 1; --n) {
        const std::string from = path + "." + std::to_string(n);
        const std::string to = path + "." + std::to_string(n + 1);
        if (std::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
            Fail(from, "cannot rotate the records file", errno);
        }
    }
    if (std::rename(path.c_str(), (path + ".1").c_str()) != 0) {
        Fail(path, "cannot rotate the records file", errno);
    }
}
