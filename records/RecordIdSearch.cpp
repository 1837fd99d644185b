#include "records/RecordIdSearch.h"

#include "platform/error/RunTimeError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr unsigned ChunkBytes = 256 * 1024;

struct GzCloser {
    void operator()(gzFile file) const { gzclose(file); }
};

// Whether the file, plain or compressed, holds `needle`. A moved-aside plain file may have been
// compressed and removed since the folder was listed; its compressed copy holds it then.
bool Holds(std::string path, const std::string& needle, bool mayHaveBeenCompressed) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && mayHaveBeenCompressed) {
        path += DownloadRecordLog::CompressedSuffix;
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        return false;
    }
    // zlib reads a file that is not compressed as it is, so both forms take one path.
    const std::unique_ptr<gzFile_s, GzCloser> file(gzdopen(fd, "rb"));
    if (!file) {
        ::close(fd);
        return false;
    }
    // Each chunk follows the last bytes of the one before, so a needle across two is found.
    const std::size_t keep = needle.size() - 1;
    std::vector<char> buffer(keep + ChunkBytes);
    std::size_t held = 0;
    for (;;) {
        const int got = gzread(file.get(), buffer.data() + held, ChunkBytes);
        if (got <= 0) {
            return false;
        }
        const std::size_t filled = held + static_cast<std::size_t>(got);
        if (std::string_view(buffer.data(), filled).find(needle) != std::string_view::npos) {
            return true;
        }
        held = std::min(keep, filled);
        std::memmove(buffer.data(), buffer.data() + filled - held, held);
    }
}

} // namespace

RecordIdSearch::RecordIdSearch(DownloadRecordLog log) : log_(std::move(log)) {
    try {
        movedBefore_ = log_.HighestMovedNumber();
    } catch (const platform::RunTimeError&) {
        // No folder yet: every file moved aside from now on is new.
    }
}

bool RecordIdSearch::Found(const std::string& recordId) const {
    if (recordId.empty()) {
        return false;
    }
    // The records are compact JSON: within a string value every quote is escaped, so the field
    // and its value stand like this only as the field itself.
    const std::string needle = "\"record_id\":\"" + recordId + "\"";
    // The record was written before the search began: it is in the current file when that is
    // read, or in a file moved aside before the folder is listed after it.
    if (Holds(log_.Path(), needle, false)) {
        return true;
    }
    std::vector<std::string> moved;
    if (DIR* const folder = ::opendir(log_.Folder().c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            bool compressed = false;
            const auto number = DownloadRecordLog::MovedNumber(entry->d_name, compressed);
            if (number && *number > movedBefore_) {
                moved.push_back(log_.Folder() + "/" + entry->d_name);
            }
        }
        ::closedir(folder);
    }
    for (const std::string& path : moved) {
        if (Holds(path, needle, !path.ends_with(DownloadRecordLog::CompressedSuffix))) {
            return true;
        }
    }
    return false;
}
