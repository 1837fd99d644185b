// What compressing moved-aside records files costs a download's record write: records appended
// through DownloadRecordLog at its real 10 MB limit, each append timed, with compression on and
// off, side by side in rounds (bench::Rounds). Prints the median append, the slowest ordinary
// append, and the append that moved the file aside (and, with compression on, compressed it
// before returning). Each record's seq is read from the records under the lock: the row
// "numbering after a compressed file" times the one append that must read a whole compressed
// file for it (the current file empty, the newest moved-aside file compressed). Not a test.
//
//   record_write_bench [--rounds N]
#include "bench/support/Rounds.h"
#include "records/DownloadRecord.h"
#include "records/DownloadRecordLog.h"
#include "bench/support/SampleRecord.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

DownloadRecord Sample(int i) {
    return bench::SampleRecord(i, "ulvo-flash", 8);
}

// Appends until the file has been moved aside once, timing each append.
bench::Sample Measure(bool compress) {
    QTemporaryDir dir;
    const DownloadRecordLog log(dir.path().toStdString(), DownloadRecordLog::RotateAtBytes,
                                RecordKeeping{compress, std::chrono::days(0)});
    std::vector<double> ordinary;
    double rotating = 0;
    for (int i = 0;; ++i) {
        const auto begun = Clock::now();
        log.Append(Sample(i));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
        if (QFile::exists(QString::fromStdString(log.MovedPath(1))) ||
            QFile::exists(QString::fromStdString(log.MovedPath(1) + ".gz"))) {
            rotating = ms;
            break;
        }
        ordinary.push_back(ms);
    }
    std::sort(ordinary.begin(), ordinary.end());
    bench::Sample sample;
    sample.Add("median append", ordinary[ordinary.size() / 2], 3, "ms")
        .Add("slowest other", ordinary.back(), 2, "ms")
        .Add("rotating append", rotating, 1, "ms");
    sample.remark = std::to_string(ordinary.size() + 1) + " records";
    return sample;
}

// The first append into a folder whose current file is empty and whose newest moved-aside file
// is compressed: its seq is read from the whole compressed file.
bench::Sample MeasureAfterCompressed() {
    QTemporaryDir dir;
    const DownloadRecordLog filler(dir.path().toStdString(), DownloadRecordLog::RotateAtBytes,
                                   RecordKeeping{true, std::chrono::days(0)});
    int records = 0;
    while (!QFile::exists(QString::fromStdString(filler.MovedPath(1) + ".gz"))) {
        filler.Append(Sample(records++));
    }
    QFile::remove(QString::fromStdString(filler.Path()));
    const auto begun = Clock::now();
    filler.Append(Sample(records));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    bench::Sample sample;
    sample.Add("append", ms, 1, "ms");
    sample.remark = "its seq read from " + std::to_string(records - 1) + " compressed records";
    return sample;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (!bench::Rounds::TakeOption(argc, argv, i, rounds)) {
            std::fprintf(stderr, "usage: record_write_bench [--rounds N]\n");
            return 2;
        }
    }
    bench::Rounds bench(rounds);
    bench.Add("compression on", [] { return Measure(true); });
    bench.Add("compression off", [] { return Measure(false); });
    bench.Add("numbering after a compressed file", [] { return MeasureAfterCompressed(); });
    bench.Run();
    std::printf("the append that moves the file aside: %.1f ms with compression, %.1f ms "
                "without; an ordinary append %.3f ms\n",
                bench.Median("compression on", "rotating append"),
                bench.Median("compression off", "rotating append"),
                bench.Median("compression off", "median append"));
    return 0;
}
