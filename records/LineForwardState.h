#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the forwarder last knew the line store to hold of this station: line-forward.json in
// the records folder, one JSON object
//   {"station":"ST-01","stored_seq":1234,"at":"2026-12-31T10:42:00.000+01:00"}
// written after each commit. It is only for showing (the station's backlog line, `ulvo-line
// status`): the forwarder resumes from what the store itself says, so a file lost, stale or
// written by a forwarder that then died misleads nobody for longer than the next commit.
struct LineForwardState {
    static constexpr const char* FileName = "line-forward.json";
    // Far more than the object ever takes: a larger file is not ours.
    static constexpr std::size_t MaxFileBytes = 4096;

    std::string station;
    // The highest seq of this station the store is known to hold; 0 for none.
    std::int64_t stored_seq = 0;
    // When the forwarder learnt it, IsoTimestamp's form.
    std::string at;

    // The state as of now.
    static LineForwardState Now(std::string station, std::int64_t storedSeq);

    static std::string PathIn(const std::string& folder);

    // The folder's file; none when it is not there, is a link, or does not read as the object
    // above, and then `why` (when given) says which.
    static std::optional<LineForwardState> Read(const std::string& folder,
                                                std::string* why = nullptr);

    // Replaces the folder's file whole: a temporary file beside it, synced, renamed over it, so
    // a reader finds the old state or the new one, never part of one. The file is the user's
    // alone (0600) and never written through a link: the rename replaces a link put in its
    // place instead of following it, and the folder must be the user's own, as the records'
    // is. Throws RecordFileError naming the file and the cause.
    void Write(const std::string& folder) const;
};
