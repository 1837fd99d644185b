// The line's store under a line's load, in one run against a PostgreSQL server of its own
// (durable commits, loopback TCP):
// - backlog: report_bench's million records as 8 stations of about 125,000 (each port's records
//   one station's folder, rotated and compressed), `ulvo-line forward --once` of the 8 at once
//   into an empty store, as 8 PCs would; one station alone, and a quarter of it, whose
//   forwarder's peak memory shows that it does not grow with the records;
// - the store's own rate for the set, its rows sent straight from the generator;
// - the store's bytes a row at the million;
// - report: `ulvo-line report --by station` over the million against `ulvo-flash --report --by
//   port` over one folder holding every station's records (a station is one port of the set,
//   so the groups are the same), in rounds (bench::Rounds), every figure compared on every run;
// - latency: real downloads (ulvo-flash against unpaced virtual controllers) with `ulvo-line
//   forward` following, from each record's `ended` to its row's `received`.
// Exits 1 when a goal is missed, a run fails or the figures differ; not a test.
//
//   line_bench [--records N] [--rounds N] [--downloads N]
//     --records    how many records the 8 stations hold (default 1000000)
//     --rounds     rounds of the two reports (at least 3, default 3)
//     --downloads  downloads of the latency run (default 100)
#include "bench/line/ForwardRun.h"
#include "bench/line/LatencyRun.h"
#include "bench/line/ReportComparison.h"
#include "bench/line/StationConf.h"
#include "bench/line/StationRecordSet.h"
#include "bench/line/StoreLoad.h"
#include "bench/support/MeasuredChild.h"
#include "bench/support/Rounds.h"
#include "store/StoreConnection.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/TempConfigHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double GoalBacklogSeconds = 60;
constexpr double GoalReportShare = 0.5;
constexpr double GoalLatencyMs = 2000;
// A forwarder's memory counts as flat when four times the records cost it at most this much
// more than a quarter.
constexpr double FlatShare = 1.10;
constexpr double FlatSlackMb = 2;
constexpr int LatencyPorts = 4;
// The period starts a day after the first record, so both reports filter.
constexpr const char* Since = "2026-03-03";
constexpr const char* LineReport = "ulvo-line report --by station";
constexpr const char* FlashReport = "ulvo-flash --report --by port";

double Number(const store::StoreRows& rows, std::size_t row, std::size_t column) {
    return std::atof(rows.At(row, column).value_or("0").c_str());
}

// What the store holds of each station: rows, distinct seq, the highest seq.
struct Held {
    long long rows = 0;
    long long distinctSeq = 0;
    long long highestSeq = 0;
};

std::map<std::string, Held> HeldByStation(store::StoreConnection& store) {
    const store::StoreRows rows = store.Execute(
        "SELECT station, count(*), count(DISTINCT seq), max(seq) FROM ulvo.records GROUP BY "
        "station");
    std::map<std::string, Held> held;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        held[rows.At(r, 0).value_or("")] = {static_cast<long long>(Number(rows, r, 1)),
                                            static_cast<long long>(Number(rows, r, 2)),
                                            static_cast<long long>(Number(rows, r, 3))};
    }
    return held;
}

// Every station's records in the store once each, seq 1 to its count: empty when so.
std::string Missing(store::StoreConnection& store,
                    const std::vector<StationRecordSet::Station>& stations) {
    const std::map<std::string, Held> held = HeldByStation(store);
    std::string missing;
    for (const StationRecordSet::Station& s : stations) {
        const auto found = held.find(s.name);
        const Held h = found == held.end() ? Held{} : found->second;
        if (h.rows != s.records || h.distinctSeq != s.records || h.highestSeq != s.records) {
            missing += " " + s.name + ": " + std::to_string(h.rows) + " rows, " +
                       std::to_string(h.distinctSeq) + " seq up to " +
                       std::to_string(h.highestSeq) + " of " + std::to_string(s.records) + ";";
        }
    }
    if (held.size() != stations.size()) {
        missing += " " + std::to_string(held.size()) + " stations in the store;";
    }
    return missing;
}

struct Backlog {
    double seconds = 0;
    double peakMb = 0;
    std::string missing;
};

Backlog Forward(const std::string& lineTool, store::StoreConnection& store,
                const std::vector<ForwardRun::Station>& stations,
                const std::vector<StationRecordSet::Station>& expected, const QString& outFolder,
                const char* what) {
    store.Execute("TRUNCATE ulvo.records");
    const ForwardRun run(lineTool, stations, outFolder);
    long long records = 0;
    for (const StationRecordSet::Station& s : expected) {
        records += s.records;
    }
    Backlog backlog{run.Seconds(), run.LargestPeakMb(), Missing(store, expected)};
    for (const ForwardRun::Forwarder& f : run.Forwarders()) {
        if (f.status != 0) {
            backlog.missing +=
                " " + f.station + "'s forwarder exited " + std::to_string(f.status) + ";";
        }
    }
    std::printf("backlog, %s: %lld records in %.2f s, %.0f records/s; forwarder peak RSS %.1f "
                "MB%s%s\n",
                what, records, run.Seconds(), static_cast<double>(records) / run.Seconds(),
                run.LargestPeakMb(),
                backlog.missing.empty() ? "" : "; NOT ALL IN:", backlog.missing.c_str());
    if (run.Forwarders().size() > 1) {
        std::printf("  each station:");
        for (const ForwardRun::Forwarder& f : run.Forwarders()) {
            std::printf(" %s %.2f s %.1f MB;", f.station.c_str(), f.seconds, f.peakMb);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    return backlog;
}

bench::Sample ReportSample(const bench::MeasuredChild& run, const std::string& agreement) {
    bench::Sample sample;
    sample.Add("elapsed", run.Seconds(), 3, "s").Add("peak RSS", run.PeakMb(), 1, "MB");
    sample.remark = run.Status() != 0 ? "exit " + std::to_string(run.Status()) : agreement;
    return sample;
}

} // namespace

int main(int argc, char** argv) {
    if (const int launched = bench::MeasuredChild::Launch(argc, argv); launched >= 0) {
        return launched;
    }
    QCoreApplication app(argc, argv);
    int records = 1'000'000;
    int rounds = 3;
    int downloads = 100;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            records = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--downloads") == 0 && i + 1 < argc &&
                   std::atoi(argv[i + 1]) > 0) {
            downloads = std::atoi(argv[++i]);
        } else if (!bench::Rounds::TakeOption(argc, argv, i, rounds)) {
            std::fprintf(stderr, "usage: line_bench [--records N] [--rounds N] [--downloads N]\n");
            return 2;
        }
    }
    if (const std::string machine = TempConfigHome::MachineSystemFile(); !machine.empty()) {
        std::fprintf(stderr, "line_bench: %s; its stations would not be the benchmark's own\n",
                     machine.c_str());
        return 2;
    }
    // --since is local time; the records are written in UTC.
    ::setenv("TZ", "UTC", 1);
    const std::string dir = QCoreApplication::applicationDirPath().toStdString();
    const std::string lineTool = dir + "/ulvo-line";
    QTemporaryDir root;
    const QString out = root.path() + "/out";
    QDir().mkpath(out);

    const auto writing = Clock::now();
    const StationRecordSet set(root.path() + "/records", records);
    std::printf("%d records as %zu stations (", records, set.Stations().size());
    for (const StationRecordSet::Station& s : set.Stations()) {
        std::printf("%s%s %d", &s == &set.Stations().front() ? "" : ", ", s.name.c_str(),
                    s.records);
    }
    std::printf("), written in %.1f s\n",
                std::chrono::duration<double>(Clock::now() - writing).count());

    bool ok = true;
    try {
        const PostgresCluster cluster(PostgresCluster::Options{true, true});
        const std::string conninfo = cluster.TcpConninfo();
        std::printf("PostgreSQL 15 on loopback TCP, durable commits\n");
        std::fflush(stdout);
        // The bench's own look at the store; VACUUM of a million rows takes a while.
        store::StoreConnection store(conninfo,
                                     {std::chrono::seconds(10), std::chrono::minutes(10)});
        bench::MeasuredChild init({lineTool, "init", "--database", conninfo}, out + "/init.out");
        init.Wait();
        if (init.Status() != 0) {
            throw std::runtime_error("ulvo-line init exited " + std::to_string(init.Status()));
        }

        const StoreLoad::Figures load = StoreLoad::Run(conninfo, records);
        std::printf("the store alone: %lld rows from 8 connections at once (COPY and INSERT ... ON "
                    "CONFLICT, %d rows a transaction) in %.2f s, %.0f rows/s\n",
                    load.rows, StoreLoad::BatchRows, load.seconds, load.rows / load.seconds);
        std::fflush(stdout);
        ok = ok && load.rows == records;

        std::vector<std::unique_ptr<StationConf>> confs;
        std::vector<ForwardRun::Station> all;
        for (const StationRecordSet::Station& s : set.Stations()) {
            confs.push_back(std::make_unique<StationConf>(root.path() + "/conf", s.name, conninfo));
            all.push_back({confs.back().get(), s.folder});
        }
        const StationRecordSet::Station& first = set.Stations().front();
        const Backlog quarter = Forward(lineTool, store, {{all.front().conf, set.Quarter().folder}},
                                        {set.Quarter()}, out, "a quarter of one station");
        const Backlog alone =
            Forward(lineTool, store, {all.front()}, {first}, out, "one station alone");
        const Backlog line = Forward(lineTool, store, all, set.Stations(), out,
                                     "8 stations at once into an empty store");
        const bool flat =
            alone.peakMb <= std::max(quarter.peakMb * FlatShare, quarter.peakMb + FlatSlackMb);
        ok = ok && quarter.missing.empty() && alone.missing.empty() && line.missing.empty();

        // What autovacuum does after a bulk load, so the sizes and the report's plans are a
        // store's in service; and the load's writing done, so the reports run on a quiet server.
        store.Execute("VACUUM (ANALYZE) ulvo.records");
        store.Execute("CHECKPOINT");
        const store::StoreRows size = store.Execute(
            "SELECT pg_total_relation_size('ulvo.records'), pg_relation_size('ulvo.records'), "
            "pg_indexes_size('ulvo.records'), count(*) FROM ulvo.records");
        const double rows = Number(size, 0, 3);
        std::printf("store at %.0f rows: %.1f MB in all, %.0f bytes a row (table %.0f, indexes "
                    "%.0f)\n",
                    rows, Number(size, 0, 0) / 1e6, Number(size, 0, 0) / rows,
                    Number(size, 0, 1) / rows, Number(size, 0, 2) / rows);
        std::fflush(stdout);

        const std::vector<std::string> lineArgs{lineTool, "report",     "--json",
                                                "--by",   "station",    "--since",
                                                Since,    "--database", conninfo};
        const std::vector<std::string> flashArgs{dir + "/ulvo-flash",
                                                 "--report",
                                                 "--json",
                                                 "--by",
                                                 "port",
                                                 "--since",
                                                 Since,
                                                 "--records",
                                                 set.AllFolder().toStdString()};
        // ulvo-flash's groups are the ports; each port's records are its station's.
        const auto stationOfPort = [](const QString& port) {
            return port.startsWith("COM")
                       ? QString::fromStdString(StationRecordSet::NameOf(port.mid(3).toInt()))
                       : port;
        };
        std::map<QString, QByteArray> lineFigures;
        std::map<QString, QByteArray> flashFigures;
        std::string difference;
        bool compared = false;
        const auto compare = [&]() -> std::string {
            if (lineFigures.empty() || flashFigures.empty()) {
                return "";
            }
            compared = true;
            const std::string d =
                ReportComparison::Difference(lineFigures, "ulvo-line", flashFigures, "ulvo-flash");
            if (d.empty()) {
                return std::to_string(lineFigures.size()) + " groups' figures equal";
            }
            difference = d;
            return "FIGURES DIFFER: " + d;
        };
        bench::Rounds reports(rounds);
        reports.Add(LineReport, [&] {
            bench::MeasuredChild run(lineArgs, out + "/line-report.json",
                                     confs.front()->Environment());
            run.Wait();
            lineFigures = ReportComparison::Figures(QJsonDocument::fromJson(run.Output()).object());
            return ReportSample(run, compare());
        });
        reports.Add(FlashReport, [&] {
            bench::MeasuredChild run(flashArgs, out + "/flash-report.json");
            run.Wait();
            flashFigures = ReportComparison::Figures(QJsonDocument::fromJson(run.Output()).object(),
                                                     stationOfPort);
            return ReportSample(run, compare());
        });
        reports.Run();
        const double share =
            reports.Median(LineReport, "elapsed") / reports.Median(FlashReport, "elapsed");
        const bool agree = compared && difference.empty();

        std::printf("latency: %d downloads on %d ports, ulvo-line forward following\n", downloads,
                    LatencyPorts);
        std::fflush(stdout);
        const LatencyRun::Figures latency =
            LatencyRun::Run(root.path(), conninfo, store, downloads, LatencyPorts);
        std::printf("latency: from a record's end to its row, median %.0f ms, maximum %.0f ms; "
                    "the following forwarder's peak RSS %.1f MB; %s\n",
                    latency.medianMs, latency.maximumMs, latency.forwarderPeakMb,
                    latency.remark.c_str());

        std::printf("\nfigures:\n");
        std::printf("  backlog: %d records of 8 stations in %.1f s, %.0f records/s (goal at most "
                    "%.0f s); one station alone %.1f s, %.0f records/s\n",
                    records, line.seconds, records / line.seconds, GoalBacklogSeconds,
                    alone.seconds, first.records / alone.seconds);
        std::printf("  the store alone, no forwarder: %.1f s, %.0f rows/s\n", load.seconds,
                    load.rows / load.seconds);
        std::printf("  forwarder peak RSS: %.1f MB at %d records, %.1f MB at %d (%s); largest "
                    "of the 8 at once %.1f MB\n",
                    quarter.peakMb, set.Quarter().records, alone.peakMb, first.records,
                    flat ? "flat" : "NOT FLAT", line.peakMb);
        std::printf("  report: %s %.3f s against %s %.3f s, %.2f of the local time (goal at "
                    "most %.2f); figures %s\n",
                    LineReport, reports.Median(LineReport, "elapsed"), FlashReport,
                    reports.Median(FlashReport, "elapsed"), share, GoalReportShare,
                    agree ? "equal" : "DIFFER");
        std::printf("  latency: median %.0f ms, maximum %.0f ms over %d downloads (goal at most "
                    "%.0f ms)\n",
                    latency.medianMs, latency.maximumMs, latency.records, GoalLatencyMs);
        ok = ok && line.seconds <= GoalBacklogSeconds && flat && share <= GoalReportShare &&
             agree && latency.ok && latency.maximumMs <= GoalLatencyMs;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "line_bench: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", ok ? "all goals met" : "A GOAL WAS MISSED");
    return ok ? 0 : 1;
}
