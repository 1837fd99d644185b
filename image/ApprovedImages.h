#pragma once

#include "image/StationConfig.h"

#include <optional>
#include <string>
#include <vector>

struct FirmwareImage;

// Which firmware images may be sent, from the station configuration (station.conf, read by
// StationConfigReader): first the system-wide file, then the user's,
// `${XDG_CONFIG_HOME:-~/.config}/ulvo/station.conf`. Both programs that download to
// production units (the station and ulvo-flash, workers included) read it the same way.
//
//   [approved]
//   locked=true
//   <64 lower-case hex digits>=<label>
//
// The system-wide file is /etc/ulvo/station.conf. `$ULVO_SYSTEM_CONFIG_DIR/station.conf`
// stands in for it only while that file is not there: any user can set a variable, so it may
// give a machine without a system-wide file one of its own (tests, trials) but never replace
// the administrator's. A relative folder in the variable is an error.
//
// The merge: a system-wide file that says `locked=true` is the whole answer; the user's file is
// not read, so it can neither unlock nor widen the list (a system file the operator cannot
// write is the lock). Without that lock the two lists are joined, and either file may lock.
// Any image listed, or a lock, restricts every download to the listed images; a lock with an
// empty list lets nothing be sent. Neither file, or neither saying anything: any image goes.
//
// A file that is there but cannot be read, or does not read right, is an error naming the
// file, the line and what is wrong: the programs refuse to start rather than run without a
// lock they were given.
class ApprovedImages {
public:
    using Entry = StationConfig::Entry;

    static constexpr const char* SystemFolderVariable = "ULVO_SYSTEM_CONFIG_DIR";
    static constexpr const char* BuiltInSystemFile = "/etc/ulvo/station.conf";
    static constexpr const char* FileName = "station.conf";

    // Where the system-wide file is read, and the line that says the variable was passed over
    // (empty when it was not). The programs pass no `builtIn`; tests give one of their own.
    struct SystemFileChoice {
        std::string file;
        std::string notice;
    };
    static SystemFileChoice SystemFile(const std::string& builtIn = BuiltInSystemFile);
    static std::string UserFile();

    // Both files, merged. Throws platform::RunTimeError with one line naming the file, and for
    // a file that does not read right its line and what is wrong.
    static ApprovedImages Load(const std::string& builtIn = BuiltInSystemFile);
    static ApprovedImages Read(const std::string& systemFile, const std::string& userFile);
    // What one file says, as the only file (the user's not read).
    static ApprovedImages From(const StationConfig& config, const std::string& file);

    // The line that says ULVO_SYSTEM_CONFIG_DIR was passed over for the built-in file; empty
    // when it was not. The programs show it once.
    const std::string& Notice() const { return notice_; }

    // Whether only listed images may be sent.
    bool Restricted() const { return locked_ || !entries_.empty(); }
    bool Locked() const { return locked_; }
    // The file whose lock holds; empty when unlocked.
    const std::string& LockedBy() const { return lockedBy_; }
    // The system file's entries first, each file's in the order of their hashes; each hash once.
    const std::vector<Entry>& Entries() const { return entries_; }
    // The entry for the hash, or null when it is not listed.
    const Entry* Find(const std::string& sha256) const;
    // Whether an image with this SHA-256 may be sent (any image, when nothing restricts).
    bool Approves(const std::string& sha256) const;
    // The line that refuses the image, naming it and its full hash; nullopt when it may be sent.
    // `name` is how lines name the image (NameOf).
    std::optional<std::string> Refusal(const std::string& name, const std::string& sha256) const;
    std::optional<std::string> Refusal(const FirmwareImage& image) const;

    // 64 lower-case hex digits, as sha256sum prints them.
    static bool IsSha256(const std::string& text);
    // How a line names an image: the file's path, or "the built-in image (label)" for an empty
    // path or the loader's "embedded".
    static std::string NameOf(const std::string& path, const std::string& label);

    // What one file says; nothing when it is not there. Throws as Load does.
    static StationConfig ReadFile(const std::string& path);

private:
    void Add(const std::vector<Entry>& entries);

    bool locked_ = false;
    std::string lockedBy_;
    std::vector<Entry> entries_;
    std::string notice_;
};
