#pragma once

#include "records/DownloadRecord.h"

#include <QByteArray>
#include <cstdint>
#include <string>

// The records file, downloads.jsonl in the state folder, shared by every program and every
// worker process at once. Each record goes out as one write() on a descriptor opened with
// O_APPEND, so lines from parallel writers never mix. Past 10 MB the file is moved aside
// (downloads.jsonl.1, .2, .3; the oldest goes), under an exclusive lock so two writers never
// rotate twice or write into a file just moved away.
class DownloadRecordLog {
public:
    static constexpr std::int64_t RotateAtBytes = 10 * 1000 * 1000;
    static constexpr int KeptOldFiles = 3;
    static constexpr const char* FileName = "downloads.jsonl";

    // The system's state folder, ${XDG_STATE_HOME:-~/.local/state}/ulvo.
    DownloadRecordLog();
    explicit DownloadRecordLog(std::string folder);

    std::string Path() const;
    // Throws RunTimeError naming the file when the record cannot be written.
    void Append(const DownloadRecord& record) const;
    void AppendLine(const QByteArray& line) const;

private:
    void Rotate() const;

    std::string folder_;
};
