#include "records/RotatedFileCompressor.h"

#include "records/Descriptor.h"
#include "records/DownloadRecordLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::size_t ChunkBytes = 256 * 1024;

std::string Why(const std::string& path, const std::string& what, int error) {
    return path + ": " + what + ": " + std::strerror(error);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes a temporary file a killed compressor left, under any name one ever had; nothing but a
// killed compressor's can be there while the plain file's lock is held.
std::optional<std::string> RemoveStale(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return Why(path, "cannot remove what a stopped compression left", errno);
    }
    return std::nullopt;
}

bool SyncFolder(const std::string& path) {
    const Descriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.get() >= 0 && ::fsync(folder.get()) == 0;
}

// Writes the whole of `in` compressed to `out` and syncs it; an error text, or none.
std::optional<std::string> Deflate(int in, int out, const std::string& part) {
    const int forZlib = ::dup(out);
    if (forZlib < 0) {
        return Why(part, "cannot write", errno);
    }
    const gzFile gz = gzdopen(forZlib, "wb6");
    if (gz == nullptr) {
        ::close(forZlib);
        return Why(part, "cannot write", ENOMEM);
    }
    std::vector<char> buffer(ChunkBytes);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            gzclose(gz);
            return Why(part, "cannot read the file it compresses", error);
        }
        if (got == 0) {
            break;
        }
        if (gzwrite(gz, buffer.data(), static_cast<unsigned>(got)) != got) {
            gzclose(gz);
            return Why(part, "cannot write", ENOSPC);
        }
    }
    if (gzclose(gz) != Z_OK) {
        return Why(part, "cannot write", ENOSPC);
    }
    if (::fsync(out) != 0) {
        return Why(part, "cannot sync", errno);
    }
    return std::nullopt;
}

} // namespace

std::string RotatedFileCompressor::TemporaryPath(const std::string& plainPath) {
    return FolderOf(plainPath) + "/." + NameOf(plainPath) + DownloadRecordLog::CompressedSuffix +
           ".part";
}

std::optional<std::string> RotatedFileCompressor::Compress(const std::string& plainPath) {
    const Descriptor plain(::open(plainPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (plain.get() < 0) {
        return errno == ENOENT ? std::nullopt : std::optional(Why(plainPath, "cannot open", errno));
    }
    if (::flock(plain.get(), LOCK_EX | LOCK_NB) != 0) {
        // Another process is compressing it.
        return errno == EWOULDBLOCK ? std::nullopt
                                    : std::optional(Why(plainPath, "cannot lock", errno));
    }
    struct stat opened {};
    if (::fstat(plain.get(), &opened) != 0) {
        return Why(plainPath, "cannot read its size", errno);
    }
    if (opened.st_nlink == 0) {
        return std::nullopt; // compressed and removed while this one waited
    }
    if (!S_ISREG(opened.st_mode)) {
        return Why(plainPath, "cannot compress", EINVAL);
    }
    const std::string compressed = plainPath + DownloadRecordLog::CompressedSuffix;
    const std::string part = TemporaryPath(plainPath);
    // The name it had before it began with a dot: readers of the folder matched it.
    if (auto failure = RemoveStale(compressed + ".part")) {
        return failure;
    }
    struct stat existing {};
    const bool compressedBefore = ::lstat(compressed.c_str(), &existing) == 0;
    if (compressedBefore && !S_ISREG(existing.st_mode)) {
        // Not a compressed copy this compressor made: the plain file is the only one to trust.
        return Why(compressed, "is in the way", EEXIST);
    }
    if (!compressedBefore) {
        if (auto failure = RemoveStale(part)) {
            return failure;
        }
        const Descriptor out(
            ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            return Why(part, "cannot create", errno);
        }
        if (auto failure = Deflate(plain.get(), out.get(), part)) {
            ::unlink(part.c_str());
            return failure;
        }
        // The compressed file keeps the time the plain one was last written, its last record's,
        // which is the age RecordKeeping keeps files by.
        const timespec times[2] = {opened.st_atim, opened.st_mtim};
        ::futimens(out.get(), times);
        if (::rename(part.c_str(), compressed.c_str()) != 0) {
            const int error = errno;
            ::unlink(part.c_str());
            return Why(compressed, "cannot rename into place", error);
        }
    }
    // The compressed copy is whole and in place (now, or since an earlier run stopped before
    // removing the plain file); the plain file goes only once the rename is on disk.
    if (!SyncFolder(compressed)) {
        return Why(compressed, "cannot sync its folder", errno);
    }
    if (::unlink(plainPath.c_str()) != 0 && errno != ENOENT) {
        return Why(plainPath, "cannot remove once compressed", errno);
    }
    return std::nullopt;
}
