#pragma once

#include <QString>

#include <cstdio>
#include <zlib.h>

namespace bench {

// Writes a records folder as rotation and compression leave it: numbered files of
// RecordsPerFile records, gzip-compressed but the newest one moved aside (as one is before its
// compression), then downloads.jsonl.
class RotatedRecordFolder {
public:
    static constexpr int RecordsPerFile = 25'000;

    // `plannedRecords` is how many Write will get: it decides which files stay plain.
    RotatedRecordFolder(QString folder, int plannedRecords);
    ~RotatedRecordFolder();
    RotatedRecordFolder(const RotatedRecordFolder&) = delete;
    RotatedRecordFolder& operator=(const RotatedRecordFolder&) = delete;

    void Write(const std::string& line);
    // Closes the last file and names it downloads.jsonl.
    void Finish();

private:
    QString Name(int number, bool plain) const;
    void Open();
    void Close();

    const QString folder_;
    const int plannedFiles_;
    FILE* plain_ = nullptr;
    gzFile gz_ = nullptr;
    int inFile_ = 0;
    int number_ = 0;
};

} // namespace bench
