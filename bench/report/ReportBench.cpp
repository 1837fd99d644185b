// ulvo-flash --report beside jq doing the same counts (bench/report/yield.jq), over the same
// million records: a station's records as rotation and compression leave them (numbered files
// of 25,000 records, gzip-compressed but the newest, then downloads.jsonl). Eight ports with a
// slot each, two images one after the other, about 90 % passing, four kinds of failure, most
// failed units tried again. Each tool runs as a child process, in rounds (bench::Rounds: a
// warm-up, then turns in alternating order); elapsed time and peak resident memory (wait4's
// ru_maxrss, the largest of the process and the children it waited for) print per run, then
// their medians and the ratio. The figures of the two tools are compared on every run.
// Exits 1 when --report is not at least 10 times faster, uses 50 MB or more, or the figures
// differ; not a test.
//
//   report_bench [--records N] [--rounds N]
//     --records  how many records to write (default 1000000)
//     --rounds   rounds of the two tools (at least 3, default 3)
#include "bench/support/MeasuredChild.h"
#include "bench/support/ProductionRecords.h"
#include "bench/support/RotatedRecordFolder.h"
#include "bench/support/Rounds.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double GoalSpeedUp = 10;
constexpr double GoalPeakMb = 50;
// The records begin on 2026-03-02 UTC; the period starts a day later, so both tools filter.
constexpr const char* Since = "2026-03-03";
constexpr std::int64_t SinceMs = (bench::ProductionRecords::FirstStartSeconds + 86400) * 1000;

void WriteRecords(const QString& folder, int count) {
    bench::RotatedRecordFolder writer(folder, count);
    bench::ProductionRecords::Generate(count, [&](const bench::ProductionRecord& record) {
        writer.Write(bench::ProductionRecords::JsonLine(record));
    });
    writer.Finish();
}

struct ChildRun {
    double seconds = 0;
    double peakMb = 0;
    int status = -1;
    QByteArray out;
};

// Runs argv with stdout into `outFile`, waits for it and takes its figures.
ChildRun Run(const std::vector<std::string>& argv, const QString& outFile) {
    bench::MeasuredChild child(argv, outFile);
    child.Wait();
    return {child.Seconds(), child.PeakMb(), child.Status(), child.Output()};
}

// Each group's figures as one comparable line, from either tool's JSON.
std::map<QString, QString> Comparable(const QJsonArray& groups) {
    std::map<QString, QString> lines;
    for (const QJsonValue value : groups) {
        const QJsonObject g = value.toObject();
        QString line = QString("downloads %1 passed %2 failed %3 first %4 busy %5 failures")
                           .arg(g.value("downloads").toInteger())
                           .arg(g.value("units_passed").toInteger())
                           .arg(g.value("units_failed").toInteger())
                           .arg(g.value("first_pass_units").toInteger())
                           .arg(g.value("busy_seconds").toDouble(), 0, 'f', 3);
        for (const QJsonValue f : g.value("failures").toArray()) {
            line += QString(" %1=%2")
                        .arg(f.toObject().value("outcome").toString())
                        .arg(f.toObject().value("count").toInteger());
        }
        lines[g.value("group").toString()] = line;
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    if (const int launched = bench::MeasuredChild::Launch(argc, argv); launched >= 0) {
        return launched;
    }
    QCoreApplication app(argc, argv);
    int records = 1'000'000;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            records = std::atoi(argv[++i]);
        } else if (!bench::Rounds::TakeOption(argc, argv, i, rounds)) {
            std::fprintf(stderr, "usage: report_bench [--records N] [--rounds N]\n");
            return 2;
        }
    }
    ::setenv("TZ", "UTC", 1); // --since is local time; the records are written in UTC
    QTemporaryDir dir;
    const QString folder = dir.path() + "/records";
    QDir().mkpath(folder);
    const auto writing = Clock::now();
    WriteRecords(folder, records);
    qint64 bytes = 0;
    QStringList files;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        bytes += f.size();
        files << f.filePath();
    }
    std::printf("%d records in %lld files, %.1f MB on disk, written in %.1f s\n", records,
                static_cast<long long>(files.size()), static_cast<double>(bytes) / 1e6,
                std::chrono::duration<double>(Clock::now() - writing).count());
    std::fflush(stdout);

    const std::string flash =
        (QCoreApplication::applicationDirPath() + "/ulvo-flash").toStdString();
    const std::vector<std::string> reportArgs{flash,  "--report",  "--json",
                                              "--by", "port",      "--since",
                                              Since,  "--records", folder.toStdString()};
    // zcat -f reads plain and compressed files alike, in the order the report reads them (the
    // names sort that way: downloads-000001.jsonl.gz ... downloads.jsonl).
    std::string pipeline = "zcat -f";
    for (const QString& f : files) {
        pipeline += " '" + f.toStdString() + "'";
    }
    pipeline += " | jq -n -c --argjson since " + std::to_string(SinceMs) +
                " --argjson until 1e18 -f '" ULVO_YIELD_JQ "'";
    const std::vector<std::string> jqArgs{"sh", "-c", pipeline};

    QJsonArray reportGroups;
    QJsonArray jqGroups;
    bool agree = true;
    bool compared = false;
    const auto compare = [&]() -> std::string {
        if (reportGroups.isEmpty() || jqGroups.isEmpty()) {
            return "";
        }
        // Each run is compared with the other tool's latest; one difference fails the bench.
        compared = true;
        const auto a = Comparable(reportGroups);
        const auto b = Comparable(jqGroups);
        if (a == b) {
            return "figures agree with jq's";
        }
        agree = false;
        for (const auto& [group, line] : a) {
            const auto other = b.find(group);
            std::fprintf(stderr, "%s: ulvo-flash %s\n%*s  jq %s\n", group.toUtf8().constData(),
                         line.toUtf8().constData(), static_cast<int>(group.size()), "",
                         other == b.end() ? "(none)" : other->second.toUtf8().constData());
        }
        return "FIGURES DIFFER from jq's";
    };
    bench::Rounds bench(rounds);
    bench.Add("ulvo-flash --report", [&] {
        const ChildRun run = Run(reportArgs, dir.path() + "/report.json");
        const QJsonObject report = QJsonDocument::fromJson(run.out).object();
        reportGroups = report.value("groups").toArray();
        // jq names the whole period's figures "(all)".
        QJsonObject total = report.value("total").toObject();
        total.insert("group", "(all)");
        reportGroups.append(total);
        bench::Sample sample;
        sample.Add("elapsed", run.seconds, 2, "s").Add("peak RSS", run.peakMb, 1, "MB");
        sample.remark = run.status != 0
                            ? "exit " + std::to_string(run.status)
                            : std::to_string(report.value("records").toInteger()) + " records read";
        const std::string agreement = compare();
        if (!agreement.empty()) {
            sample.remark += "; " + agreement;
        }
        return sample;
    });
    bench.Add("jq (same counts)", [&] {
        const ChildRun run = Run(jqArgs, dir.path() + "/jq.json");
        jqGroups = QJsonDocument::fromJson(run.out).array();
        bench::Sample sample;
        sample.Add("elapsed", run.seconds, 2, "s").Add("peak RSS", run.peakMb, 1, "MB");
        sample.remark = run.status != 0 ? "exit " + std::to_string(run.status) : "";
        const std::string agreement = compare();
        if (!agreement.empty()) {
            sample.remark += (sample.remark.empty() ? "" : "; ") + agreement;
        }
        return sample;
    });
    bench.Run();
    const double speedUp = bench.Median("jq (same counts)", "elapsed") /
                           bench.Median("ulvo-flash --report", "elapsed");
    const double peak = bench.Median("ulvo-flash --report", "peak RSS");
    agree = agree && compared;
    std::printf("ulvo-flash --report is %.1f x faster than jq (goal at least %.0f x); its peak "
                "RSS %.1f MB (goal under %.0f MB); figures %s\n",
                speedUp, GoalSpeedUp, peak, GoalPeakMb, agree ? "agree" : "DIFFER");
    return speedUp >= GoalSpeedUp && peak < GoalPeakMb && agree ? 0 : 1;
}
