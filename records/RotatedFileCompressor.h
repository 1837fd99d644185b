#pragma once

#include <optional>
#include <string>

// Compresses a records file that has been moved aside (downloads-000001.jsonl) into
// downloads-000001.jsonl.gz without a moment in which a record is lost or readable twice:
// the compressed data goes to a temporary file beside it (TemporaryPath), is synced to disk, is
// renamed into place, the folder is synced, and only then is the plain file removed. Readers
// skip a plain file that has a compressed one beside it (RecordFolderReader), so a crash between
// the rename and the removal counts every record once; the next compression removes the
// leftover. The plain file is locked while it is compressed, so two processes never compress it
// at once, and a temporary file found under that lock is a killed compressor's: it is removed
// and the new one created afresh, never opened, so a link planted in its place is never
// followed. No file is opened through a link.
class RotatedFileCompressor {
public:
    // None when the file is compressed (or another process is compressing it, or it is gone);
    // else why not, naming the file. A failure leaves the plain file as it was.
    static std::optional<std::string> Compress(const std::string& plainPath);

    // Where the compressed data of `plainPath` is written before it is renamed into place:
    // .downloads-000001.jsonl.gz.part. Its leading dot keeps it out of every pattern that reads
    // the records (downloads*.jsonl*), so a compressor killed half-way is never read as records.
    static std::string TemporaryPath(const std::string& plainPath);
};
