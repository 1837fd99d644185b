// What the station's backlog line costs it: LineBacklog::Count over one station's records
// folder as the records file and its moved-aside, compressed files hold them, caught up (the
// store holds every record: only the tail is read) and with a shift's records waiting (a store
// down for a shift at 64 ports) or the whole folder waiting. Then what the station's window
// feels of it: its LineBacklogWatch follows the folder with every record waiting while records
// are appended one by one (by another thread, as the workers write them), and the longest time
// the event loop went without a turn from each append until the watch shows it. Not a test.
//
//   line_backlog_bench [--records N] [--waiting N] [--rounds N] [--appends N]
#include "bench/support/Rounds.h"
#include "line/LineBacklogWatch.h"
#include "records/DownloadRecord.h"
#include "records/DownloadRecordLog.h"
#include "records/LineBacklog.h"
#include "records/RecordStation.h"
#include "bench/support/SampleRecord.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

DownloadRecord Sample(int i) {
    DownloadRecord record = bench::SampleRecord(i, "ulvo-station", 64);
    record.record_id = NewRecordId();
    return record;
}

int Files(const std::string& folder) {
    int files = 0;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            files += std::strncmp(entry->d_name, "downloads", 9) == 0 ? 1 : 0;
        }
        ::closedir(listing);
    }
    return files;
}

bench::Sample Count(const std::string& folder, std::int64_t stored, std::uint64_t expected) {
    const auto begun = Clock::now();
    const LineBacklog backlog = LineBacklog::Count(folder, stored);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    bench::Sample sample;
    sample.Add("count", ms, 2, "ms").Add("waiting", static_cast<double>(backlog.records), 0);
    sample.remark = backlog.records == expected ? "as written" : "COUNT DIFFERS";
    return sample;
}

// The event loop's longest stall, in ms, while each of `appends` records is appended by another
// thread and until the watch counts it, every record of the folder waiting.
std::vector<double> StallsPerRecord(const DownloadRecordLog& log, int appends) {
    line::LineBacklogWatch watch(QString::fromStdString(log.Folder()), "ST-01");
    QEventLoop loop;
    std::uint64_t expected = 0;
    QObject::connect(&watch, &line::LineBacklogWatch::Changed, &loop, [&] {
        if (watch.Waiting().records >= expected) {
            loop.quit();
        }
    });
    // A timer of no interval fires at every turn of the loop: the time between two of its
    // firings is how long the loop was held.
    QTimer ticker;
    ticker.setInterval(0);
    auto last = Clock::now();
    double longest = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    watch.Start();
    expected = 1;
    if (watch.Waiting().records == 0) {
        loop.exec();
    }
    ticker.start();
    std::vector<double> stalls;
    for (int i = 0; i < appends; ++i) {
        expected = watch.Waiting().records + 1;
        last = Clock::now();
        longest = 0;
        std::thread writer([&log, i] { log.Append(Sample(i)); });
        loop.exec();
        writer.join();
        stalls.push_back(longest);
    }
    return stalls;
}

int Usage() {
    std::fprintf(stderr, "usage: line_backlog_bench [--records N] [--waiting N] [--rounds N] "
                         "[--appends N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int records = 200'000;
    // Eight hours at 64 ports, a download each two minutes.
    int waiting = 15'360;
    int rounds = 5;
    int appends = 20;
    for (int i = 1; i < argc; ++i) {
        if (bench::Rounds::TakeOption(argc, argv, i, rounds)) {
            continue;
        }
        if (i + 1 < argc && std::strcmp(argv[i], "--records") == 0) {
            records = std::atoi(argv[++i]);
        } else if (i + 1 < argc && std::strcmp(argv[i], "--waiting") == 0) {
            waiting = std::atoi(argv[++i]);
        } else if (i + 1 < argc && std::strcmp(argv[i], "--appends") == 0) {
            appends = std::atoi(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (records < 1 || waiting < 1 || waiting > records || appends < 1) {
        return Usage();
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    RecordStation::SetName("ST-01");
    const DownloadRecordLog log(folder, DownloadRecordLog::RotateAtBytes,
                                RecordKeeping{true, std::chrono::days(0)});
    const auto writing = Clock::now();
    for (int i = 0; i < records; ++i) {
        log.Append(Sample(i));
    }
    std::printf("%d records written in %.1f s, %d files (moved aside compressed)\n", records,
                std::chrono::duration<double>(Clock::now() - writing).count(), Files(folder));

    bench::Rounds bench(rounds);
    bench.Add("caught up", [&] { return Count(folder, records, 0); });
    bench.Add("a shift waiting", [&] {
        return Count(folder, records - waiting, static_cast<std::uint64_t>(waiting));
    });
    bench.Add("all waiting", [&] { return Count(folder, 0, static_cast<std::uint64_t>(records)); });
    bench.Run();

    const std::vector<double> stalls = StallsPerRecord(log, appends);
    std::printf("the event loop's longest stall per record appended, %d waiting: median %.2f ms, "
                "most %.2f ms over %d records\n",
                records, bench::Rounds::MedianOf(stalls),
                *std::max_element(stalls.begin(), stalls.end()), appends);
    return 0;
}
