// Downloads of the shipped image by ulvo-flash through a real ser2net on loopback, beside the
// same downloads on the controller's pseudo-terminal directly, against ulvo-sim processes.
// Prints figures and exits 1 when a run fails or a goal is missed; not a test.
//
//   paced      at 19200 baud with the controller's default erase time: rfc2217:// and tcp://
//              beside a COM name, elapsed over the line-time bound (bytes both ways x 10 bits /
//              19200) and the ratio network / direct of the medians (goal <= 1.005)
//   chardelay  the same through ser2net with `chardelay: false`: what ser2net's wait for more
//              characters (two character times, 1 ms to 20 ms) before it passes serial data on
//              costs at 19200 baud
//   netem      rfc2217:// to a ser2net in a network namespace behind a veth pair that delays
//              each way by 10 ms: the extra time beside commands x 20 ms (root and iproute2
//              with netem; otherwise skipped with the reason)
//   many       16 ports unpaced through one ser2net (16 connections in one configuration),
//              one ulvo-flash: all complete, elapsed
//
// The paced parts' rounds do not run one after another: every round of every configuration is
// one port of a single ulvo-flash run (see FlashBatch), since at 19200 baud the line, not the
// processor, bounds a download; one after another they would take over an hour.
//
//   network_bench [--rounds N] [--only PART[,PART...]] [--quick]
//     --rounds  ports per configuration in the paced parts (at least 3, default 3)
//     --only    run only these parts (paced, chardelay, netem, many)
//     --quick   a smoke check of every part in about a minute: unpaced, erase 0 ms, one round,
//               1 ms each way in the namespace; no ratio is judged
#include "bench/network/FlashBatch.h"
#include "bench/network/NetemNamespace.h"
#include "bench/support/LineBytes.h"
#include "bench/support/Rounds.h"
#include "image/ImageLoader.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Accepter = Ser2netServer::Accepter;

constexpr unsigned PacedBaud = 19200;
constexpr double GoalNetworkToDirect = 1.005;
// The round trips a download was expected to make, and the delay added to each. A download
// makes one per command: prepare, erase, one per block written, complete.
constexpr long ExpectedRoundTrips = 2057;
constexpr std::chrono::milliseconds NetemDelayEachWay{10};
constexpr std::chrono::milliseconds QuickNetemDelayEachWay{1};
constexpr int ManyPorts = 16;
// Generous bounds on a whole ulvo-flash run, paced (about 290 s a download) and unpaced.
constexpr std::chrono::seconds PacedLimit{900};
constexpr std::chrono::seconds UnpacedLimit{300};

constexpr const char* Direct = "direct (COM name)";
constexpr const char* Rfc2217 = "rfc2217://";
constexpr const char* Tcp = "tcp://";
constexpr const char* Rfc2217NoDelay = "rfc2217://, chardelay off";
constexpr const char* TcpNoDelay = "tcp://, chardelay off";
constexpr const char* Rfc2217Netem = "rfc2217://, +20 ms round trip";

const std::set<std::string> PartNames{"paced", "chardelay", "netem", "many"};

struct Options {
    int rounds = bench::Rounds::MinimumRounds;
    bool quick = false;
    std::set<std::string> parts = PartNames;
};

bool ParseOnly(const std::string& list, std::set<std::string>& parts) {
    parts.clear();
    for (const QString& part : QString::fromStdString(list).split(',', Qt::SkipEmptyParts)) {
        if (!PartNames.count(part.toStdString())) {
            return false;
        }
        parts.insert(part.toStdString());
    }
    return !parts.empty();
}

std::optional<Options> Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            o.quick = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            if (!ParseOnly(argv[++i], o.parts)) {
                return std::nullopt;
            }
        } else if (!bench::Rounds::TakeOption(argc, argv, i, o.rounds)) {
            return std::nullopt;
        }
    }
    return o;
}

std::string Ser2netVersion() {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ser2net", {"-v"});
    if (!p.waitForFinished(10000)) {
        p.start("/usr/sbin/ser2net", {"-v"});
        p.waitForFinished(10000);
    }
    // "/usr/sbin/ser2net version 4.3.11": the program's path is not of interest.
    const std::string said = p.readAll().trimmed().toStdString();
    const auto version = said.find("version");
    return "ser2net " + (version == std::string::npos ? said : said.substr(version));
}

// What the benchmark judges and prints, shared by the parts.
class Report {
public:
    Report(const Options& options, double bound) : options_(options), bound_(bound) {}

    bool AllMet() const { return allMet_; }
    void Miss() { allMet_ = false; }

    // Every port of the configurations, one line each; false when one failed.
    void Lanes(const bench::FlashBatch& batch, const std::vector<std::string>& configurations,
               bool paced) {
        for (const std::string& c : configurations) {
            for (const bench::FlashBatch::Lane& lane : batch.Of(c)) {
                std::printf("  %-30s round %d  %-30s elapsed %8.3f s", c.c_str(), lane.round,
                            lane.port.c_str(), lane.elapsed);
                if (paced && bound_ > 0) {
                    std::printf(", / bound %.4f", lane.elapsed / bound_);
                }
                std::printf(", %s, %d resends, %d time-outs, %ld commands answered\n",
                            lane.ok ? "completed" : ("FAILED: " + lane.outcome).c_str(),
                            lane.resends, lane.timeouts, lane.answered);
                if (!lane.ok) {
                    std::printf("      controller: %s\n", lane.controller.c_str());
                    allMet_ = false;
                }
            }
        }
        std::fflush(stdout);
    }

    double Median(const bench::FlashBatch& batch, const std::string& configuration) {
        std::vector<double> values;
        for (const bench::FlashBatch::Lane& lane : batch.Of(configuration)) {
            values.push_back(lane.elapsed);
        }
        const double median = bench::Rounds::MedianOf(values);
        std::printf("  median %-30s %8.3f s", configuration.c_str(), median);
        if (bound_ > 0) {
            std::printf(", / bound %.4f", median / bound_);
        }
        std::printf("  (%zu rounds)\n", values.size());
        return median;
    }

    // The ratio of two medians, judged against the goal when paced.
    void Ratio(const std::string& what, double network, double direct) {
        const double ratio = network / direct;
        const bool met = ratio <= GoalNetworkToDirect;
        std::printf("  %s / direct, medians: %.4f (%+.3f s)   (goal <= %.3f: %s)\n",
                    what.c_str(), ratio, network - direct, GoalNetworkToDirect,
                    options_.quick ? "not judged unpaced"
                    : met          ? "MET"
                                   : "MISSED");
        if (!options_.quick && !met) {
            allMet_ = false;
        }
    }

private:
    const Options& options_;
    const double bound_;
    bool allMet_ = true;
};

// The paced parts, all in one ulvo-flash run.
void RunPaced(const Options& o, const bench::LineBytes& bytes, bench::NetemNamespace* netem,
              Report& report) {
    const bool paced = o.parts.count("paced");
    const bool chardelay = o.parts.count("chardelay");
    const int rounds = o.quick ? 1 : o.rounds;
    const unsigned baud = o.quick ? 0 : PacedBaud;
    const std::optional<std::chrono::milliseconds> erase =
        o.quick ? std::optional(std::chrono::milliseconds(0)) : std::nullopt;
    bench::FlashBatch batch(baud, erase);
    std::vector<std::string> configurations;
    const auto add = [&](const char* name, auto&& adding) {
        adding();
        configurations.push_back(name);
    };
    if (paced || chardelay) {
        add(Direct, [&] { batch.AddDirect(Direct, rounds); });
    }
    // The namespace's extra time is taken against the same server on loopback.
    if (paced || netem) {
        add(Rfc2217, [&] { batch.AddServed(Rfc2217, rounds, Accepter::Rfc2217, {}); });
    }
    if (paced) {
        add(Tcp, [&] { batch.AddServed(Tcp, rounds, Accepter::Raw, {}); });
    }
    if (chardelay) {
        add(Rfc2217NoDelay, [&] {
            batch.AddServed(Rfc2217NoDelay, rounds, Accepter::Rfc2217, {"chardelay: false"});
        });
        add(TcpNoDelay,
            [&] { batch.AddServed(TcpNoDelay, rounds, Accepter::Raw, {"chardelay: false"}); });
    }
    if (netem) {
        Ser2netServer::Placement inside;
        inside.host = netem->InsideAddress();
        inside.launcher = netem->Launcher();
        add(Rfc2217Netem,
            [&] { batch.AddServed(Rfc2217Netem, rounds, Accepter::Rfc2217, {}, inside); });
    }
    if (configurations.empty()) {
        return;
    }
    std::size_t ports = batch.Lanes().size();
    std::printf("\n[paced parts] ulvo-sim --baud %u %s--exit-after-complete; %zu downloads at "
                "once by one ulvo-flash (%d round%s of each configuration), %zu ser2net "
                "processes, one per network configuration\n",
                baud, o.quick ? "--erase-ms 0 " : "", ports, rounds, rounds == 1 ? "" : "s",
                batch.Servers());
    std::fflush(stdout);
    if (!batch.Run(o.quick ? UnpacedLimit : PacedLimit)) {
        std::printf("  FAILED: ulvo-flash did not end within %lld s\n",
                    static_cast<long long>((o.quick ? UnpacedLimit : PacedLimit).count()));
        report.Miss();
    }
    std::printf("  ulvo-flash: exit %d, whole run %.2f s\n", batch.ExitStatus(), batch.Wall());
    if (batch.ExitStatus() != 0) {
        report.Miss();
    }
    report.Lanes(batch, configurations, true);

    if (paced) {
        std::printf("\n[paced] through ser2net on loopback beside the COM name\n");
        const double direct = report.Median(batch, Direct);
        const double rfc = report.Median(batch, Rfc2217);
        const double tcp = report.Median(batch, Tcp);
        report.Ratio(Rfc2217, rfc, direct);
        report.Ratio(Tcp, tcp, direct);
    }
    if (chardelay) {
        std::printf("\n[chardelay] ser2net with chardelay: false (its default waits two "
                    "character times, at least 1 ms, at most 20 ms, before passing serial data "
                    "on)\n");
        const double direct = report.Median(batch, Direct);
        const double rfc = report.Median(batch, Rfc2217NoDelay);
        const double tcp = report.Median(batch, TcpNoDelay);
        report.Ratio(Rfc2217NoDelay, rfc, direct);
        report.Ratio(TcpNoDelay, tcp, direct);
        if (paced) {
            for (const auto& [on, off] : {std::pair{Rfc2217, Rfc2217NoDelay},
                                          std::pair{Tcp, TcpNoDelay}}) {
                const double withDelay = bench::Rounds::MedianOf([&] {
                    std::vector<double> v;
                    for (const auto& lane : batch.Of(on)) {
                        v.push_back(lane.elapsed);
                    }
                    return v;
                }());
                const double cost = withDelay - (std::string(off) == Rfc2217NoDelay ? rfc : tcp);
                std::printf("  %s: chardelay on - off, medians: %+.3f s = %+.3f ms per command "
                            "(%ld commands)\n",
                            on, cost, cost * 1000 / bytes.commands, bytes.commands);
            }
        }
    }
    if (netem) {
        std::printf("\n[netem] rfc2217:// to ser2net in a network namespace, %lld ms added each "
                    "way\n",
                    static_cast<long long>(
                        (o.quick ? QuickNetemDelayEachWay : NetemDelayEachWay).count()));
        {
            std::printf("  %s\n", netem->Describe().c_str());
            const double loopback = report.Median(batch, Rfc2217);
            const double delayed = report.Median(batch, Rfc2217Netem);
            const double perTrip =
                2 * std::chrono::duration<double>(o.quick ? QuickNetemDelayEachWay
                                                          : NetemDelayEachWay)
                        .count();
            const double expected = bytes.commands * perTrip;
            std::printf("  round trips: %ld expected; the download makes one per command, %ld "
                        "(prepare, erase, %ld writes, complete): %s\n",
                        ExpectedRoundTrips, bytes.commands, bytes.writes,
                        bytes.commands == ExpectedRoundTrips ? "they agree"
                        : bytes.writes == ExpectedRoundTrips
                            ? "the expected figure counts the writes only"
                            : "they DIFFER");
            for (const auto& lane : batch.Of(Rfc2217Netem)) {
                std::printf("  round %d: the controller answered %ld commands (%s)\n", lane.round,
                            lane.answered,
                            lane.answered == bytes.commands ? "as counted" : "NOT as counted");
            }
            std::printf("  extra time over the same server on loopback, medians: %.3f s; "
                        "expected %ld x %.0f ms = %.3f s; extra / expected: %.4f "
                        "(%+.3f s, %+.3f ms per round trip)\n",
                        delayed - loopback, bytes.commands, perTrip * 1000, expected,
                        (delayed - loopback) / expected, delayed - loopback - expected,
                        (delayed - loopback - expected) * 1000 / bytes.commands);
        }
    }
}

// 16 ports unpaced through one ser2net.
void RunMany(Report& report) {
    bench::FlashBatch batch(0, std::chrono::milliseconds(0));
    const std::string name = std::to_string(ManyPorts) + " ports, one ser2net";
    batch.AddServed(name, ManyPorts, Accepter::Rfc2217, {});
    std::printf("\n[many] %d ports unpaced (ulvo-sim --baud 0 --erase-ms 0) through one ser2net "
                "with %d rfc2217 connections in one configuration, one ulvo-flash\n",
                ManyPorts, ManyPorts);
    std::fflush(stdout);
    const bool ended = batch.Run(UnpacedLimit);
    report.Lanes(batch, {name}, false);
    std::vector<double> each;
    int completed = 0;
    for (const auto& lane : batch.Lanes()) {
        each.push_back(lane.elapsed);
        completed += lane.ok ? 1 : 0;
    }
    const bool all = ended && batch.ExitStatus() == 0 && completed == ManyPorts;
    std::printf("  all complete: %s (%d of %d, ulvo-flash exit %d); elapsed: whole run %.2f s, "
                "per port median %.2f s, longest %.2f s\n",
                all ? "yes" : "NO", completed, ManyPorts, batch.ExitStatus(), batch.Wall(),
                bench::Rounds::MedianOf(each), *std::max_element(each.begin(), each.end()));
    if (!all) {
        report.Miss();
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = Parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: network_bench [--rounds N] [--only PART[,PART...]] [--quick]   "
                     "(rounds >= %d; parts: paced, chardelay, netem, many)\n",
                     bench::Rounds::MinimumRounds);
        return 2;
    }
    const Options& o = *options;
    QCoreApplication app(argc, argv);
    // The machine's own serial devices are never looked at, let alone numbered.
    setenv("ULVO_AUTO_COM", "0", 1);
    const bench::LineBytes bytes = bench::LineBytes::Of(ImageLoader::Embedded().bytes);
    const double bound = o.quick ? 0 : bytes.Seconds(PacedBaud);
    std::printf("network_bench: the shipped image by ulvo-flash against ulvo-sim processes, "
                "through %s and directly; %u cores%s\n",
                Ser2netVersion().c_str(), std::thread::hardware_concurrency(),
                o.quick ? "; QUICK: unpaced, one round, no ratio judged" : "");
    std::printf("  a download: %ld commands (%ld writes), %ld bytes both ways on the line\n",
                bytes.commands, bytes.writes, bytes.total);
    if (!o.quick) {
        std::printf("  line-time bound: %.3f s (%ld bytes x %.0f bits / %u baud); elapsed also "
                    "holds the controller's default erase time (1.5 s), the bound does not\n",
                    bound, bytes.total, bench::LineBytes::BitsPerByte, PacedBaud);
    }
    std::printf("  how the rounds run: all rounds of every configuration of the paced parts at "
                "once, as the ports of one ulvo-flash, each port with its own ulvo-sim and, "
                "through ser2net, its own connection (one ser2net per configuration); each "
                "port's elapsed is its download record's started to ended (the download, once "
                "its port is open), not the whole run's\n");
    std::fflush(stdout);

    Report report(o, bound);
    try {
        std::optional<bench::NetemNamespace> netem;
        std::string netemSkip;
        if (o.parts.count("netem")) {
            if (const auto why = bench::NetemNamespace::Unavailable()) {
                netemSkip = *why;
            } else {
                try {
                    netem.emplace(o.quick ? QuickNetemDelayEachWay : NetemDelayEachWay);
                } catch (const std::exception& e) {
                    netemSkip = std::string("the namespace could not be made: ") + e.what();
                }
            }
        }
        if (!netemSkip.empty()) {
            std::printf("\n[netem] skipped: %s\n", netemSkip.c_str());
        }
        RunPaced(o, bytes, netem ? &*netem : nullptr, report);
        if (o.parts.count("many")) {
            RunMany(report);
        }
    } catch (const std::exception& e) {
        std::printf("network_bench: FAILED: %s\n", e.what());
        return 1;
    }
    std::printf("\nall goals %s\n", report.AllMet() ? "met" : "NOT met");
    return report.AllMet() ? 0 : 1;
}
