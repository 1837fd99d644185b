/*
 * Decides which firmware images may be sent, from the lists in a system-wide and a user's station
 * configuration file. Load chooses the system file, Read merges the user's entries into its own
 * unless the system file is locked, and the merged list is what Approves and both forms of Refusal
 * consult. A file that does not exist counts as an empty configuration, while one that cannot be
 * read or parsed ends the load with a RunTimeError. Hashes are compared as plain text throughout.
 */
#include "image/ApprovedImages.h"

#include "image/FirmwareImage.h"
#include "image/StationConfigReader.h"
#include "platform/error/RunTimeError.h"
#include "platform/folders/XdgFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const ErrorSource = "Station configuration";
// Far more than any list of approved images; a file past it is not a station configuration.
constexpr std::size_t MaxFileBytes = 1 << 20;

// Throws, so a caller holding an open descriptor must close it first.
[[noreturn]] void Refuse(std::int32_t number, const std::string& path, const std::string& why) {
    throw platform::RunTimeError(number, ErrorSource, path + ": " + why);
}

// What a file says, or nothing when it is not there. Anything between (no permission, a
// folder) is an error: a lock nobody can read must not turn into no lock.
std::optional<std::string> Contents(const std::string& path) {
    // Not blocking, so a pipe put where the file belongs is refused instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Kept at once, because building the message below may change errno.
        const int error = errno;
        // ENOTDIR means a parent in the path is a plain file, so the configuration cannot exist
        // there either.
        if (error == ENOENT || error == ENOTDIR) {
            return std::nullopt;
        }
        Refuse(error == EACCES ? platform::errors::PermissionDenied
                               : platform::errors::FileNotFound,
               path, std::string("cannot be read: ") + std::strerror(error) + ".");
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the one read even if the path
    // is replaced meanwhile. A folder opens for reading without error and is caught here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        Refuse(platform::errors::InvalidFileFormat, path,
               folder ? "cannot be read: it is a folder." : "cannot be read: it is no file.");
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any byte came; nothing is lost by asking again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Saved before close, which may set errno itself.
            const int error = errno;
            ::close(fd);
            Refuse(platform::errors::FileNotFound, path,
                   std::string("cannot be read: ") + std::strerror(error) + ".");
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        // Checked after each piece, so at most 8192 bytes beyond the limit are held; a file of
        // exactly 1048576 bytes still passes.
        if (bytes.size() > MaxFileBytes) {
            ::close(fd);
            Refuse(platform::errors::InvalidFileFormat, path,
                   "is larger than 1 MiB: this is no station configuration.");
        }
    }
    ::close(fd);
    return bytes;
}

// Upper-case digits fail.
bool IsHex(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// "/etc/x//" becomes "/etc/x"; a lone "/" stays, as the size test keeps the last character.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The variable's text for a line on a terminal: what is no printable character becomes '?'.
std::string Printable(const std::string& text) {
    std::string shown = text.substr(0, 200);
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
    // letters would turn into '?'.
    std::replace_if(
        shown.begin(), shown.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }, '?');
    return shown;
}

} // namespace

ApprovedImages::SystemFileChoice ApprovedImages::SystemFile(const std::string& builtIn) {
    const char* variable = std::getenv(SystemFolderVariable);
    const std::string folder = variable != nullptr ? variable : "";
    if (!folder.empty() && folder.front() != '/') {
        throw platform::RunTimeError(platform::errors::InvalidArgument, ErrorSource,
                                     std::string(SystemFolderVariable) + "=" + Printable(folder) +
                                         " is a relative folder: give an absolute one, or "
                                         "leave it unset. Nothing was sent.");
    }
    const std::string standIn = WithoutTrailingSlashes(folder) + "/" + FileName;
    if (folder.empty() || standIn == builtIn) {
        return {builtIn, ""};
    }
    // Whoever sets the variable, the administrator's file holds while it is there.
    if (Contents(builtIn)) {
        return {builtIn, std::string(SystemFolderVariable) + " is passed over: " + builtIn +
                             " is there, and it is the system-wide station configuration."};
    }
    return {standIn, ""};
}

std::string ApprovedImages::UserFile() {
    return platform::UlvoConfigFolder() + "/" + FileName;
}

ApprovedImages ApprovedImages::Load(const std::string& builtIn) {
    const SystemFileChoice system = SystemFile(builtIn);
    ApprovedImages approved = Read(system.file, UserFile());
    // Set last, since Read returns a newly built object that knows nothing of the choice.
    approved.notice_ = system.notice;
    return approved;
}

ApprovedImages ApprovedImages::From(const StationConfig& config, const std::string& file) {
    ApprovedImages approved;
    approved.Add(config.approved);
    if (config.locked) {
        approved.locked_ = true;
        approved.lockedBy_ = file;
    }
    return approved;
}

// The system file goes first because Add keeps the first entry for a hash: listed in both files,
// an image keeps the system's label.
ApprovedImages ApprovedImages::Read(const std::string& systemFile, const std::string& userFile) {
    const StationConfig system = ReadFile(systemFile);
    ApprovedImages approved = From(system, systemFile);
    if (system.locked) {
        // The system's lock is the whole answer: the user's file is not even read, so nothing
        // written there (not even a broken line) changes what may be sent.
        return approved;
    }
    const StationConfig user = ReadFile(userFile);
    approved.Add(user.approved);
    if (user.locked) {
        approved.locked_ = true;
        approved.lockedBy_ = userFile;
    }
    return approved;
}

StationConfig ApprovedImages::ReadFile(const std::string& path) {
    const std::optional<std::string> bytes = Contents(path);
    if (!bytes) {
        return {};
    }
    StationConfigReader::Result read = StationConfigReader::Read(path, *bytes);
    if (read.refusal) {
        throw platform::RunTimeError(platform::errors::InvalidFileFormat, ErrorSource,
                                     read.refusal->Line());
    }
    // Each file's list in the order of its hashes, however the file orders its lines.
    std::sort(read.config->approved.begin(), read.config->approved.end(),
              [](const Entry& a, const Entry& b) { return a.sha256 < b.sha256; });
    // Moved explicitly, since a plain return of a part of a local would copy the list.
    return std::move(*read.config);
}

// Skips hashes already held. The user's entries follow the system's, so the merged list is not
// sorted as a whole and Find has to search it from end to end.
void ApprovedImages::Add(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        if (Find(entry.sha256) == nullptr) {
            entries_.push_back(entry);
        }
    }
}

// The pointer leads into entries_ and is good only until the next Add, which may move the entries.
const ApprovedImages::Entry* ApprovedImages::Find(const std::string& sha256) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.sha256 == sha256; });
    return it == entries_.end() ? nullptr : &*it;
}

bool ApprovedImages::Approves(const std::string& sha256) const {
    return !Restricted() || Find(sha256) != nullptr;
}

// Throws nothing: no value means the image may be sent, otherwise the text is the reason for the
// caller to pass on.
std::optional<std::string> ApprovedImages::Refusal(const std::string& name,
                                                   const std::string& sha256) const {
    if (Approves(sha256)) {
        return std::nullopt;
    }
    return "Not an approved image: " + name + " (sha256 " + sha256 +
           "). Ask for an approved image.";
}

std::optional<std::string> ApprovedImages::Refusal(const FirmwareImage& image) const {
    return Refusal(NameOf(image.source, image.label), image.sha256);
}

bool ApprovedImages::IsSha256(const std::string& text) {
    return IsHex(text);
}

// The label appears only for the built-in image; one from a file is named by its path alone.
std::string ApprovedImages::NameOf(const std::string& path, const std::string& label) {
    if (path.empty() || path == "embedded") {
        return "the built-in image (" + label + ")";
    }
    return path;
}
