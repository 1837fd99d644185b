/*
 * Finds the seq that numbering goes on from, looking from the newest record back. Find reads the
 * current file, then the moved-aside files from the highest number down, with FromEnd for plain
 * files and Whole for compressed ones. It stops at the first file with a seq, or at a moved-aside
 * one that has records but no seq. Both readers judge lines through Take. A file that cannot be
 * read throws rather than being passed over, because an older file would give a seq that newer
 * records have already gone past.
 */
#include "records/LastRecordSeq.h"

#include "records/Descriptor.h"
#include "records/DownloadRecordLog.h"
#include "records/RecordFileError.h"
#include "records/RecordFolderReader.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::size_t BlockBytes = 4 * 1024;
constexpr unsigned ZlibBufferBytes = 64 * 1024;

// One line's say: a numbered record, a record from before numbering, or no record at all.
bool Take(std::string_view line, RecordScanner& scanner, ScannedRecord& scanned,
          std::optional<std::int64_t>& seq, bool& anyRecord) {
    // Scan returns nullptr for a line it accepts. The length is tested first, so an overlong line
    // is never scanned.
    if (line.empty() || line.size() > RecordFolderReader::MaxLineBytes ||
        scanner.Scan(line, scanned) != nullptr) {
        return false;
    }
    // Set even without a seq, and never cleared here: Find uses it to tell a file of unnumbered
    // records from one with no records.
    anyRecord = true;
    if (scanned.seq > 0) {
        seq = scanned.seq;
        return true;
    }
    return false;
}

// Both can be true for one number, when the plain file and its compressed form are there together.
struct MovedNumber {
    bool plain = false;
    bool compressed = false;
};

// The moved-aside files by number, newest first.
std::vector<std::pair<std::uint64_t, MovedNumber>> MovedNewestFirst(const std::string& folder) {
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        throw RecordFileError(folder, "cannot list the records folder", errno);
    }
    // readdir gives names in no set order; the map sorts them and joins the two forms of a number
    // in one entry.
    std::map<std::uint64_t, MovedNumber, std::greater<>> moved;
    while (const dirent* entry = ::readdir(listing)) {
        bool compressed = false;
        if (const auto number = DownloadRecordLog::MovedNumber(entry->d_name, compressed)) {
            (compressed ? moved[*number].compressed : moved[*number].plain) = true;
        }
    }
    ::closedir(listing);
    return {moved.begin(), moved.end()};
}

} // namespace

// Goes back block by block, and line by line within each, and returns at the first numbered record
// it meets. A 10,000-byte file is read from offset 5904, then 1808, then 0, the last time for 1808
// bytes only.
LastRecordSeq::Found LastRecordSeq::FromEnd(int fd, const std::string& path,
                                            RecordScanner& scanner) {
    Found found;
    ScannedRecord scanned;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw RecordFileError(path, "cannot read the records file's size", errno);
    }
    off_t end = st.st_size;
    // The start of a line whose beginning lies in a block not read yet.
    std::string carried;
    // Inside a line longer than any record: it is passed over up to its start.
    bool tooLong = false;
    std::vector<char> block(BlockBytes);
    while (end > 0) {
        const auto size = static_cast<std::size_t>(std::min<off_t>(end, BlockBytes));
        const off_t start = end - static_cast<off_t>(size);
        std::size_t got = 0;
        while (got < size) {
            // pread may give fewer bytes than asked, hence the loop, and it leaves the
            // descriptor's own file position alone.
            const ssize_t n = ::pread(fd, block.data() + got, size - got, start + got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Zero bytes means the file is now shorter than the size read above. errno says
            // nothing then, so EIO stands in.
            if (n <= 0) {
                throw RecordFileError(path, "cannot read the last record's seq",
                                      n < 0 ? errno : EIO);
            }
            got += static_cast<std::size_t>(n);
        }
        std::string text(block.data(), size);
        // The carried text follows this block in the file, so it goes behind it and completes the
        // line cut at the block's edge.
        text += carried;
        std::size_t lineEnd = text.size();
        while (lineEnd > 0) {
            // lineEnd is the text's end or a line feed already handled, so the search starts just
            // before it. For "a\nb\n" the first pass finds an empty line after the last feed, and
            // the second finds b.
            const std::size_t feed = text.rfind('\n', lineEnd - 1);
            if (feed == std::string::npos) {
                break;
            }
            if (!tooLong && Take(std::string_view(text).substr(feed + 1, lineEnd - feed - 1),
                                 scanner, scanned, found.seq, found.anyRecord)) {
                return found;
            }
            // The feed just found is where the overlong line begins, so the line before it is
            // judged afresh.
            tooLong = false;
            lineEnd = feed;
        }
        carried = text.substr(0, lineEnd);
        if (carried.size() > RecordFolderReader::MaxLineBytes) {
            tooLong = true;
            carried.clear();
        }
        end = start;
    }
    // The file's first line has no feed before it, so it is still in carried when the loop ends.
    if (!tooLong) {
        Take(carried, scanner, scanned, found.seq, found.anyRecord);
    }
    return found;
}

LastRecordSeq::Found LastRecordSeq::Whole(int fd, const std::string& path, RecordScanner& scanner) {
    Found found;
    ScannedRecord scanned;
    // gzclose closes the descriptor it was given, and fd belongs to the caller, so a duplicate is
    // handed over.
    const int own = ::dup(fd);
    gzFile file = own < 0 ? nullptr : gzdopen(own, "rb");
    if (file == nullptr) {
        if (own >= 0) {
            ::close(own);
        }
        throw RecordFileError(path, "cannot read the last record's seq", ENOMEM);
    }
    // zlib takes a buffer size only before the first read.
    gzbuffer(file, ZlibBufferBytes);
    std::string pending;
    // Inside a line longer than any record: only its end is looked for.
    bool tooLong = false;
    std::vector<char> block(BlockBytes);
    for (;;) {
        const int got = gzread(file, block.data(), static_cast<unsigned>(block.size()));
        if (got < 0) {
            gzclose(file);
            throw RecordFileError(EIO, path,
                                  "cannot read the last record's seq: the compressed data is "
                                  "damaged");
        }
        if (got == 0) {
            break;
        }
        pending.append(block.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t feed; (feed = pending.find('\n', start)) != std::string::npos;
             start = feed + 1) {
            if (!tooLong) {
                Take(std::string_view(pending).substr(start, feed - start), scanner, scanned,
                     found.seq, found.anyRecord);
            }
            tooLong = false;
        }
        // Keeps the start of a line whose end comes in a later block.
        pending.erase(0, start);
        if (pending.size() > RecordFolderReader::MaxLineBytes) {
            tooLong = true;
            pending.clear();
        }
    }
    int code = Z_OK;
    // gzread stops giving data at a proper end and at a stream cut short alike; gzerror tells them
    // apart, and must be asked before gzclose frees the file.
    gzerror(file, &code);
    gzclose(file);
    if (code != Z_OK) {
        throw RecordFileError(EIO, path,
                              "cannot read the last record's seq: the compressed file ends too "
                              "soon");
    }
    if (!tooLong) {
        Take(pending, scanner, scanned, found.seq, found.anyRecord);
    }
    return found;
}

// Right after a rotation the current file is empty: if downloads-000002.jsonl ends with seq 57,
// that file gives 57 and the next record gets 58.
std::int64_t LastRecordSeq::Find(int current, const std::string& currentPath,
                                 const std::string& folder) {
    RecordScanner scanner;
    if (const Found found = FromEnd(current, currentPath, scanner); found.seq) {
        return *found.seq;
    }
    for (const auto& [number, forms] : MovedNewestFirst(folder)) {
        const std::string plain = DownloadRecordLog(folder).MovedPath(number);
        const std::string compressed = plain + DownloadRecordLog::CompressedSuffix;
        // The plain file first: it is read from its end. One compressed since the listing has
        // its compressed form in place already, whole.
        const auto open = [](const std::string& name) {
            // O_NOFOLLOW makes a symbolic link fail to open with an error other than ENOENT, so it
            // ends in the throw below.
            return ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        };
        std::string path = forms.plain ? plain : compressed;
        int raw = open(path);
        // Listed as plain but gone by now: it may have been compressed meanwhile, so the other
        // name is tried.
        if (raw < 0 && errno == ENOENT && path == plain) {
            path = compressed;
            raw = open(path);
        }
        const Descriptor fd(raw);
        if (fd.get() < 0 && errno == ENOENT) {
            // Removed for its age since the listing: an older file says more.
            continue;
        }
        if (fd.get() < 0) {
            throw RecordFileError(path, "cannot open it for the last record's seq", errno);
        }
        // Decided by the path really opened, not by the listing, since the fallback above may have
        // switched to the compressed form.
        const Found found =
            path == plain ? FromEnd(fd.get(), path, scanner) : Whole(fd.get(), path, scanner);
        if (found.seq) {
            return *found.seq;
        }
        // Records from before numbering: the folder's numbers start after them.
        if (found.anyRecord) {
            return 0;
        }
    }
    return 0;
}
