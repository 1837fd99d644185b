#pragma once

#include <optional>
#include <string>

// Compresses a records file that has been moved aside (downloads-000001.jsonl) into
// downloads-000001.jsonl.gz without a moment in which a record is lost or readable twice:
// the compressed data goes to downloads-000001.jsonl.gz.part, is synced to disk, is renamed
// into place, the folder is synced, and only then is the plain file removed. Readers skip a
// plain file that has a compressed one beside it (RecordFolderReader), so a crash between the
// rename and the removal counts every record once; the next compression removes the leftover.
// The plain file is locked while it is compressed, so two processes never compress it at once.
class RotatedFileCompressor {
public:
    // None when the file is compressed (or another process is compressing it, or it is gone);
    // else why not, naming the file. A failure leaves the plain file as it was.
    static std::optional<std::string> Compress(const std::string& plainPath);
};
