/*
 * Lists a folder's record files in reading order and streams their lines through a scanner to the
 * caller's callbacks. Read takes the list from Files once and hands each path to ReadFile, which
 * cuts the decompressed bytes into lines. Good lines go to the record callback; bad lines and
 * failing files go to the problem callback, and reading goes on with the next line or file. The
 * counters add up over the object's life, so a second Read counts on top of the first.
 */
#include "records/RecordFolderReader.h"

#include "records/DownloadRecordLog.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr std::size_t ChunkBytes = 256 * 1024;
constexpr unsigned ZlibBufferBytes = 256 * 1024;
const char* const LongLine = "the line is longer than any record";

struct Rotated {
    std::uint64_t number = 0;
    bool compressed = false;
    std::string name;
};

// The number of a rotated file's name, and whether it is the compressed form; none for a name
// that is not a rotated records file.
bool ParseRotated(std::string_view name, Rotated& rotated) {
    // For example, "downloads-000012.jsonl.gz" loses ".gz" and is marked compressed, then the
    // digits "000012" between prefix and suffix give number 12.
    const std::string_view prefix = DownloadRecordLog::MovedPrefix;
    const std::string_view suffix = DownloadRecordLog::MovedSuffix;
    const std::string_view compressed = DownloadRecordLog::CompressedSuffix;
    rotated.compressed = name.ends_with(compressed);
    if (rotated.compressed) {
        name.remove_suffix(compressed.size());
    }
    // The length test demands at least one digit and keeps the subtraction below from wrapping:
    // prefix and suffix take 10 + 6 characters, so "downloads-.jsonl", with exactly 16, is
    // refused.
    if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
        name.size() <= prefix.size() + suffix.size()) {
        return false;
    }
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), rotated.number);
    // The digits must be used up to the last one, so "12a" is refused, as is a number too large
    // for 64 bits.
    return error == std::errc() && end == digits.data() + digits.size();
}

struct GzCloser {
    // gzclose also closes the descriptor that was handed to gzdopen.
    void operator()(gzFile file) const { gzclose(file); }
};

} // namespace

RecordFolderReader::RecordFolderReader(std::string folder) : folder_(std::move(folder)) {}

std::vector<std::string> RecordFolderReader::Files() const {
    std::vector<Rotated> rotated;
    bool current = false;
    // A folder that cannot be opened gives an empty list, not an error.
    if (DIR* const folder = ::opendir(folder_.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            Rotated file;
            if (ParseRotated(entry->d_name, file)) {
                file.name = entry->d_name;
                rotated.push_back(std::move(file));
            } else if (std::strcmp(entry->d_name, DownloadRecordLog::FileName) == 0) {
                current = true;
            }
        }
        ::closedir(folder);
    }
    // By number, the compressed form of a number before its plain form, which is then skipped.
    std::sort(rotated.begin(), rotated.end(), [](const Rotated& a, const Rotated& b) {
        // Numbers are compared as values, not text, so 1000000 comes after 999999 although its
        // name sorts earlier.
        return a.number != b.number ? a.number < b.number : a.compressed > b.compressed;
    });
    std::vector<std::string> files;
    for (std::size_t i = 0; i < rotated.size(); ++i) {
        // With 7.gz, 7 and 8 in the list, the second 7 is dropped; this relies on the sort having
        // put equal numbers side by side.
        if (i > 0 && rotated[i].number == rotated[i - 1].number) {
            continue;
        }
        files.push_back(folder_ + "/" + rotated[i].name);
    }
    if (current) {
        files.push_back(folder_ + "/" + DownloadRecordLog::FileName);
    }
    return files;
}

void RecordFolderReader::Read(const std::function<void(const ScannedRecord&)>& record,
                              const std::function<void(const Problem&)>& problem) {
    for (const std::string& path : Files()) {
        ReadFile(path, record, problem);
    }
}

void RecordFolderReader::ReadFile(const std::string& listed,
                                  const std::function<void(const ScannedRecord&)>& record,
                                  const std::function<void(const Problem&)>& problem) {
    std::string path = listed;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Compressed and removed since the folder was listed: its compressed copy holds it.
    if (fd < 0 && errno == ENOENT && path.ends_with(DownloadRecordLog::MovedSuffix) &&
        path != folder_ + "/" + DownloadRecordLog::FileName) {
        // Changing path itself makes later problems name the file that was really read.
        path += DownloadRecordLog::CompressedSuffix;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        ++unreadableFiles_;
        problem({path, 0, std::string("cannot open it: ") + std::strerror(errno)});
        return;
    }
    // zlib reads a file that is not compressed as it is, so both forms take one path.
    const std::unique_ptr<gzFile_s, GzCloser> file(gzdopen(fd, "rb"));
    // gzdopen takes over the descriptor only when it succeeds, so after a failure it must be
    // closed here.
    if (!file) {
        ::close(fd);
        ++unreadableFiles_;
        problem({path, 0, "cannot open it: out of memory"});
        return;
    }
    // zlib accepts a new buffer size only before the first read.
    gzbuffer(file.get(), ZlibBufferBytes);
    ++filesRead_;

    // At most MaxLineBytes are held over between reads, so gzread always has room for at least
    // ChunkBytes. Without that room it would be asked for 0 bytes, and its 0 would pass for the
    // end of the file.
    std::vector<char> buffer(ChunkBytes + MaxLineBytes);
    std::size_t held = 0;        // bytes of the current line held at the buffer's start
    bool skippingLong = false;   // inside a line already told as too long
    std::uint64_t lineNumber = 0;
    const auto take = [&](std::string_view line) {
        // Empty lines are counted too, so reported numbers match the file's own lines.
        ++lineNumber;
        if (line.empty()) {
            return;
        }
        // Catches a long line that arrived whole: one of 100000 bytes can fit in the buffer with
        // its newline and so never reach the check on held bytes below.
        if (line.size() > MaxLineBytes) {
            ++badLines_;
            problem({path, lineNumber, LongLine});
            return;
        }
        if (const char* why = scanner_.Scan(line, scanned_)) {
            ++badLines_;
            problem({path, lineNumber, why});
            return;
        }
        ++records_;
        // The same scanned_ object is filled again for the next line, so a callback must copy what
        // it wants to keep.
        record(scanned_);
    };
    for (;;) {
        const int got = gzread(file.get(), buffer.data() + held,
                               static_cast<unsigned>(buffer.size() - held));
        // Records already handed over from this file stay counted; only the rest of it is lost.
        if (got < 0) {
            int code = 0;
            const char* message = gzerror(file.get(), &code);
            ++unreadableFiles_;
            problem({path, lineNumber + 1,
                     std::string("cannot read on: ") + (message != nullptr ? message : "")});
            return;
        }
        if (got == 0) {
            break;
        }
        const std::size_t filled = held + static_cast<std::size_t>(got);
        std::size_t start = 0;
        while (const void* found =
                   std::memchr(buffer.data() + start, '\n', filled - start)) {
            const auto end = static_cast<std::size_t>(static_cast<const char*>(found) -
                                                      buffer.data());
            if (skippingLong) {
                // This newline ends the long line, which was counted when it was told; the next
                // line is taken normally.
                skippingLong = false;
            } else {
                take(std::string_view(buffer.data() + start, end - start));
            }
            start = end + 1;
        }
        // What follows the last newline is the start of a line that the next read continues.
        held = filled - start;
        if (skippingLong) {
            held = 0;
        } else if (held > MaxLineBytes) {
            // The line is counted here because take will not see it; the rest of it is thrown away
            // read by read until its newline.
            ++lineNumber;
            ++badLines_;
            problem({path, lineNumber, LongLine});
            skippingLong = true;
            held = 0;
        } else if (start > 0) {
            // Moves the unfinished line to the front so the next read lands right behind it. The
            // ranges may overlap, hence memmove.
            std::memmove(buffer.data(), buffer.data() + start, held);
        }
    }
    // When compressed data is cut short, gzread gives what it could unpack and then 0, as at a
    // normal end; only gzerror tells the two apart.
    int code = Z_OK;
    gzerror(file.get(), &code);
    if (code != Z_OK) {
        ++unreadableFiles_;
        problem({path, lineNumber + 1, "the compressed file ends too soon"});
    }
    // The last line may lack its newline and is still taken.
    if (held > 0 && !skippingLong) {
        take(std::string_view(buffer.data(), held));
    }
}
