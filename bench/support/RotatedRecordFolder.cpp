/*
 * Spreads records over numbered files, opening each one when its first record arrives and closing
 * it when a record comes that no longer fits. At most one of the plain and gzip handles is open at
 * a time, and Write uses whichever it is. Finish must follow the last Write.
 */
#include "bench/support/RotatedRecordFolder.h"

#include <QFile>

namespace bench {

RotatedRecordFolder::RotatedRecordFolder(QString folder, int plannedRecords)
    : folder_(std::move(folder)),
      plannedFiles_((plannedRecords + RecordsPerFile - 1) / RecordsPerFile) {}

RotatedRecordFolder::~RotatedRecordFolder() {
    Close();
}

void RotatedRecordFolder::Write(const std::string& line) {
    if (inFile_ == RecordsPerFile) {
        Close();
    }
    if (inFile_ == 0 && plain_ == nullptr && gz_ == nullptr) {
        Open();
    }
    if (gz_ != nullptr) {
        gzwrite(gz_, line.data(), static_cast<unsigned>(line.size()));
    } else {
        std::fwrite(line.data(), 1, line.size(), plain_);
    }
    ++inFile_;
}

void RotatedRecordFolder::Finish() {
    Close();
    // The name is built as a plain file's, so the planned count must match what was written.
    QFile::rename(Name(number_, true), folder_ + "/downloads.jsonl");
}

QString RotatedRecordFolder::Name(int number, bool plain) const {
    return QString("%1/downloads-%2.jsonl%3")
        .arg(folder_)
        .arg(number, 6, 10, QChar('0'))
        .arg(plain ? "" : ".gz");
}

void RotatedRecordFolder::Open() {
    ++number_;
    // The last file becomes downloads.jsonl and the one before it waits for its compression.
    const bool plain = number_ >= plannedFiles_ - 1;
    // With 3 planned files, number 1 is compressed while 2 and 3 are plain.
    if (plain) {
        plain_ = std::fopen(Name(number_, true).toLocal8Bit().constData(), "w");
    } else {
        gz_ = gzopen(Name(number_, false).toLocal8Bit().constData(), "wb6");
    }
}

void RotatedRecordFolder::Close() {
    if (plain_ != nullptr) {
        std::fclose(plain_);
        plain_ = nullptr;
    }
    if (gz_ != nullptr) {
        gzclose(gz_);
        gz_ = nullptr;
    }
    inFile_ = 0;
}

} // namespace bench
