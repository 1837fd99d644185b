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
#include "bench/support/Rounds.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QCoreApplication>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <queue>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RecordsPerFile = 25'000;
constexpr int Ports = 8;
constexpr double GoalSpeedUp = 10;
constexpr double GoalPeakMb = 50;
// The records begin on 2026-03-02 UTC; the period starts a day later, so both tools filter.
constexpr std::int64_t FirstStartSeconds = 1772409600; // 2026-03-02T00:00:00Z
constexpr const char* Since = "2026-03-03";
constexpr std::int64_t SinceMs = (FirstStartSeconds + 86400) * 1000;

std::string Iso(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+00:00",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

// One port's station: its downloads one after another, with the unit it is on.
struct PortState {
    int port = 0;
    std::int64_t nextStart = 0;
    std::string unit;
    int tries = 0;
};

class RecordWriter {
public:
    explicit RecordWriter(QString folder) : folder_(std::move(folder)) {}
    ~RecordWriter() { Close(); }

    void Write(const std::string& line) {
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
    // The last file becomes downloads.jsonl; the one before it stays a plain rotated file, as
    // one just moved aside is before it is compressed.
    void Finish() {
        Close();
        QFile::rename(Name(number_, true), folder_ + "/downloads.jsonl");
    }

private:
    QString Name(int number, bool plain) const {
        return QString("%1/downloads-%2.jsonl%3")
            .arg(folder_)
            .arg(number, 6, 10, QChar('0'))
            .arg(plain ? "" : ".gz");
    }
    void Open() {
        ++number_;
        // The last two files stay plain, the others are compressed.
        const bool plain = number_ >= planned_ - 1;
        if (plain) {
            plain_ = std::fopen(Name(number_, true).toLocal8Bit().constData(), "w");
        } else {
            gz_ = gzopen(Name(number_, false).toLocal8Bit().constData(), "wb6");
        }
    }
    void Close() {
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

public:
    int planned_ = 0;

private:
    QString folder_;
    FILE* plain_ = nullptr;
    gzFile gz_ = nullptr;
    int inFile_ = 0;
    int number_ = 0;
};

void WriteRecords(const QString& folder, int count) {
    std::mt19937_64 random(20261202);
    std::uniform_real_distribution<double> unit01(0, 1);
    RecordWriter writer(folder);
    writer.planned_ = (count + RecordsPerFile - 1) / RecordsPerFile;
    const auto greater = [](const PortState& a, const PortState& b) {
        return a.nextStart > b.nextStart;
    };
    std::priority_queue<PortState, std::vector<PortState>, decltype(greater)> ports(greater);
    long serial = 0;
    for (int p = 1; p <= Ports; ++p) {
        ports.push({p, FirstStartSeconds * 1000 + p * 7000, "SN-" + std::to_string(++serial), 0});
    }
    // Records go out in the order the downloads end; downloads are ordered by start here and
    // last about as long as each other, which the priority queue on the next end keeps.
    struct Pending {
        std::int64_t ended;
        std::string line;
        bool operator>(const Pending& o) const { return ended > o.ended; }
    };
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
    for (int made = 0; made < count; ++made) {
        PortState port = ports.top();
        ports.pop();
        const std::int64_t started = port.nextStart;
        const std::int64_t ended = started + 60'000 + static_cast<std::int64_t>(unit01(random) * 30'000);
        const double roll = unit01(random);
        const char* outcome = roll < 0.90   ? "completed"
                              : roll < 0.94 ? "timeout"
                              : roll < 0.97 ? "line-lost"
                              : roll < 0.99 ? "controller-status"
                                            : "bad-answer";
        const bool ok = std::strcmp(outcome, "completed") == 0;
        const bool imageB = made >= count * 6 / 10;
        const char* label = imageB ? "Ulvo 5.02.000" : "Ulvo 5.01.002";
        const std::string sha(64, imageB ? 'b' : 'a');
        char line[1024];
        std::snprintf(
            line, sizeof line,
            "{\"bytes_sent\":%d,\"device\":\"/dev/ttyUSB%d\",\"device_id\":\"usb-FTDI_FT232R_USB_"
            "UART_A%05d-if00-port0\",\"ended\":\"%s\",\"image_label\":\"%s\",\"image_sha256\":"
            "\"%s\",\"image_size\":524288,\"image_source\":\"embedded\",\"ok\":%s,\"outcome\":"
            "\"%s\",\"port\":\"COM%d\",\"program\":\"%s\",%s\"resends\":%d,\"slot\":\"S%d\","
            "\"started\":\"%s\",%s\"timeouts\":%d,\"unit\":\"%s\"}\n",
            ok ? 524288 : 200000, port.port - 1, port.port, Iso(ended).c_str(), label,
            sha.c_str(), ok ? "true" : "false", outcome, port.port,
            port.port >= 7 ? "ulvo-station" : "ulvo-flash",
            ok ? "" : "\"reason\":\"Firmware write operation failed. (Timeout waiting for response)\",",
            static_cast<int>(unit01(random) * 3), port.port, Iso(started).c_str(),
            std::strcmp(outcome, "controller-status") == 0 ? "\"status\":7," : "",
            static_cast<int>(unit01(random) * 2), port.unit.c_str());
        pending.push({ended, line});
        while (!pending.empty() && pending.top().ended <= started) {
            writer.Write(pending.top().line);
            pending.pop();
        }
        ++port.tries;
        // A failed unit is tried again on its port four times in five, up to three tries.
        if (ok || port.tries >= 3 || unit01(random) < 0.2) {
            port.unit = "SN-" + std::to_string(++serial);
            port.tries = 0;
        }
        // Short gaps between units; now and then a long pause (a break, a shift change).
        const double pause = unit01(random) < 0.002 ? 1800 : 5 + unit01(random) * 20;
        port.nextStart = ended + static_cast<std::int64_t>(pause * 1000);
        ports.push(port);
    }
    while (!pending.empty()) {
        writer.Write(pending.top().line);
        pending.pop();
    }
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    ChildRun run;
    const auto begun = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    QFile file(outFile);
    if (file.open(QIODevice::ReadOnly)) {
        run.out = file.readAll();
    }
    return run;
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

    const std::string flash = (QCoreApplication::applicationDirPath() + "/ulvo-flash").toStdString();
    const std::vector<std::string> reportArgs{flash, "--report", "--json", "--by", "port",
                                              "--since", Since, "--records",
                                              folder.toStdString()};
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
        sample.remark = run.status != 0 ? "exit " + std::to_string(run.status)
                                        : std::to_string(report.value("records").toInteger()) +
                                              " records read";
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
