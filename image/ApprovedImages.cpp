/*
 * Decides which firmware images may be sent, from the SHA-256 digests listed in two INI files, one
 * for the system and one for the user. Load picks the paths, Read takes the system file first and
 * merges the user's into it unless the system file is locked, and ReadFile turns one file into
 * entries and a lock flag. An absent file is accepted, while one that cannot be read or holds a
 * bad key in its group throws a RunTimeError instead of giving a partial list. Approves and
 * Refusal then answer from the merged list.
 */
#include "image/ApprovedImages.h"

#include "image/FirmwareImage.h"
#include "platform/error/RunTimeError.h"
#include "platform/folders/XdgFolders.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const ErrorSource = "Station configuration";
const char* const Group = "approved";
const char* const LockKey = "locked";
const char* const Mend = " Mend the file: nothing is sent until it reads right.";

[[noreturn]] void Refuse(std::int32_t number, const std::string& path, const std::string& why) {
    throw platform::RunTimeError(number, ErrorSource, path + ": " + why);
}

[[noreturn]] void RefuseKey(const std::string& path, const QString& key, const std::string& why) {
    Refuse(platform::errors::InvalidFileFormat, path,
           "key " + QString("%1/%2").arg(Group, key).toStdString() + ": " + why + Mend);
}

// With upperAllowed a digest in capitals is recognised too, which lets ReadFile say that only the
// case is wrong.
bool IsHex(const std::string& text, bool upperAllowed) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [&](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                      (upperAllowed && c >= 'A' && c <= 'F');
           });
}

// The file is there to be read, or not there at all. Anything between (no permission, a
// folder) is an error: a lock nobody can read must not turn into no lock.
bool Present(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since building the message below may change errno.
        const int error = errno;
        // ENOTDIR means a parent in the path is a plain file, so nothing can exist at the path and
        // it counts as absent.
        if (error == ENOENT || error == ENOTDIR) {
            return false;
        }
        Refuse(error == EACCES ? platform::errors::PermissionDenied
                               : platform::errors::FileNotFound,
               path, std::string("cannot be read: ") + std::strerror(error) + ".");
    }
    // Opening a folder read-only succeeds, so only the file's mode tells it from a file.
    struct stat info {};
    const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(fd);
    if (folder) {
        Refuse(platform::errors::InvalidFileFormat, path, "cannot be read: it is a folder.");
    }
    return true;
}

// Leaves value untouched when it returns false; an empty text is refused, not read as "no".
bool ParseYesNo(const QString& text, bool& value) {
    const QString t = text.trimmed().toLower();
    if (t == "true" || t == "yes" || t == "1") {
        value = true;
        return true;
    }
    if (t == "false" || t == "no" || t == "0") {
        value = false;
        return true;
    }
    return false;
}

} // namespace

std::string ApprovedImages::SystemFile() {
    const char* folder = std::getenv(SystemFolderVariable);
    // An unset, empty or relative folder falls back to the default, so the lock file's place does
    // not depend on the working directory.
    const std::string base = folder != nullptr && folder[0] == '/' ? folder : DefaultSystemFolder;
    return base + "/" + FileName;
}

std::string ApprovedImages::UserFile() {
    return platform::UlvoConfigFolder() + "/" + FileName;
}

ApprovedImages ApprovedImages::Load() {
    return Read(SystemFile(), UserFile());
}

ApprovedImages ApprovedImages::Read(const std::string& systemFile, const std::string& userFile) {
    ApprovedImages approved;
    const FileSays system = ReadFile(systemFile);
    approved.Add(system.entries);
    if (system.locked) {
        // The system's lock is the whole answer: the user's file is not even read, so nothing
        // written there (not even a broken line) changes what may be sent.
        approved.locked_ = true;
        approved.lockedBy_ = systemFile;
        return approved;
    }
    const FileSays user = ReadFile(userFile);
    approved.Add(user.entries);
    if (user.locked) {
        approved.locked_ = true;
        // The system's entries added above stay approved under the user's lock too.
        approved.lockedBy_ = userFile;
    }
    return approved;
}

ApprovedImages::FileSays ApprovedImages::ReadFile(const std::string& path) {
    FileSays says;
    if (!Present(path)) {
        return says;
    }
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        Refuse(platform::errors::InvalidFileFormat, path,
               "cannot be read as an INI file (a [group] line or key = value lines)." +
                   std::string(Mend));
    }
    // A key meant for [approved] written above every group would otherwise be ignored.
    for (const QString& key : settings.childKeys()) {
        // QSettings also lists the keys of a [General] section here, so a lock or digest put there
        // is refused as well. Capitals are allowed so that a digest in either case is caught.
        if (key == LockKey || IsHex(key.toStdString(), true)) {
            Refuse(platform::errors::InvalidFileFormat, path,
                   "key " + key.toStdString() + " stands outside any group; put it under [" +
                       Group + "]." + Mend);
        }
    }
    settings.beginGroup(Group);
    // QSettings takes a slash in a key as a subgroup: "ab/cd = x" is missing from childKeys and
    // would be skipped silently without this check.
    const QStringList groups = settings.childGroups();
    if (!groups.isEmpty()) {
        RefuseKey(path, groups.front() + "/...",
                  "not a SHA-256 (64 lower-case hex digits, as sha256sum prints them).");
    }
    for (const QString& key : settings.childKeys()) {
        const std::string text = key.toStdString();
        if (key == LockKey) {
            // A value with a comma, such as "yes, no", arrives as a list whose toString is empty,
            // so it is refused; the message joins the list to show what was written.
            if (!ParseYesNo(settings.value(key).toString(), says.locked)) {
                RefuseKey(path, key,
                          "\"" + settings.value(key).toStringList().join(", ").toStdString() +
                              "\" is neither true nor false.");
            }
            continue;
        }
        // "Locked" with a capital matches neither test and ends here, so a misspelled lock stops
        // the load instead of being ignored.
        if (!IsSha256(text)) {
            RefuseKey(path, key,
                      IsHex(text, true)
                          ? std::string("a SHA-256 is written in lower case, as sha256sum "
                                        "prints it.")
                          : std::string("not a SHA-256 (64 lower-case hex digits, as sha256sum "
                                        "prints them) and not \"locked\"."));
        }
        // A label with a comma comes back from QSettings as a list; it is one label.
        says.entries.push_back(
            Entry{text, settings.value(key).toStringList().join(", ").trimmed().toStdString()});
    }
    return says;
}

void ApprovedImages::Add(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        // The first entry for a digest wins: where both files list it, the system's label stays.
        if (Find(entry.sha256) == nullptr) {
            entries_.push_back(entry);
        }
    }
}

// The pointer leads into entries_, so a later Add may invalidate it. The match is exact, so the
// digest must be in lower case.
const ApprovedImages::Entry* ApprovedImages::Find(const std::string& sha256) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.sha256 == sha256; });
    return it == entries_.end() ? nullptr : &*it;
}

bool ApprovedImages::Approves(const std::string& sha256) const {
    return !Restricted() || Find(sha256) != nullptr;
}

std::optional<std::string> ApprovedImages::Refusal(const std::string& name,
                                                   const std::string& sha256) const {
    // An empty result means the image may be sent; otherwise the text is the message to show.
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
    return IsHex(text, false);
}

std::string ApprovedImages::NameOf(const std::string& path, const std::string& label) {
    if (path.empty() || path == "embedded") {
        return "the built-in image (" + label + ")";
    }
    return path;
}
