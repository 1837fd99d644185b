// Soak of the link on a noisy line: N whole downloads of the shipped image through the real
// link and download sequence (as the window runs them, without the window) against ulvo-sim as
// a process of its own, unpaced, spoiling each reply with probability P (--noise). After each
// download the controller's flash is compared with the image.
//
// Reported: each download as it ends; then downloads completed, failed (and how many of those
// left the controller's flash differing from the image), and false successes (the link reported
// a completed download while the controller's flash differs from the image, or while the
// controller refused the download's end; must be 0), replies spoiled (and how many of them as
// answers that came late), and the extra time per spoiled reply against clean downloads of the
// same image.
//
// Usage: noise_soak_bench [--downloads N] [--noise P] [--seed S] [--clean N] [--response-ms T]
//                         [--late MS] [--write-ms W] [--fault F]...
//   The response period defaults to 250 ms instead of the program's 5000 ms, so that each lost
//   reply costs a quarter second rather than five and a soak of 100 downloads fits in minutes.
//   --late MS: one way the noise spoils a reply is then to send it MS to 2*MS late
//   (ulvo-sim --noise-late); past the response period, the link has sent the frame again by then
//   and the controller answers both transmissions. Default 0: no reply comes late.
//   --write-ms W: the controller takes W ms for each block (ulvo-sim --write-ms; default 0), in
//   the clean downloads too; it checks a resent block again, so with W > 0 the answer to the
//   resend of a late-answered block comes after the link has gone on to the next command.
//   --fault F: a fault as ulvo-sim's --fault takes it, on every noisy download (not the clean
//   ones); such as a block refused once, which a late answer must not let go unresent.
#include "bench/support/ProcessFigures.h"
#include "bench/support/SimProcess.h"
#include "download/DownloadSequence.h"
#include "download/DownloadView.h"
#include "image/ImageLoader.h"
#include "link/TComm.h"
#include "platform/serial/ComPortMap.h"
#include "tests/support/DownloadCheck.h"
#include "tests/support/TempDataHome.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Options {
    int downloads = 100;
    double noise = 0.005;
    std::uint64_t seed = 1;
    int clean = 3;
    int responseMs = 250;
    int lateMs = 0;
    int writeMs = 0;
    std::vector<std::string> faults;
};

struct Outcome {
    bool reportedComplete = false;
    bool flashMatches = false;
    // The controller answered the download's end with status 0.
    bool endAccepted = false;
    double seconds = 0;
    unsigned long spoiled = 0;
    unsigned long late = 0;
    std::string why;
};

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A clean download without `noisySeed`; with it, the noisy line of the options with that seed.
Outcome Download(const std::string& simExe, const std::string& flashFile, const Bytes& image,
                 const Options& opt, std::optional<std::uint64_t> noisySeed) {
    const int responseMs = opt.responseMs;
    std::remove(flashFile.c_str());
    std::vector<std::string> args{
        "--port",      "COM1",   "--baud", "0", "--erase-ms", "0", "--exit-after-complete",
        "--flash-out", flashFile};
    if (noisySeed && opt.noise > 0) {
        args.insert(args.end(),
                    {"--noise", std::to_string(opt.noise), "--seed", std::to_string(*noisySeed)});
        if (opt.lateMs > 0) {
            args.insert(args.end(), {"--noise-late", std::to_string(opt.lateMs)});
        }
    }
    if (opt.writeMs > 0) {
        args.insert(args.end(), {"--write-ms", std::to_string(opt.writeMs)});
    }
    if (noisySeed) {
        for (const std::string& fault : opt.faults) {
            args.insert(args.end(), {"--fault", fault});
        }
    }
    bench::SimProcess sim(simExe, args);
    Outcome o;
    LineView view;
    std::vector<std::string> linkLines;
    const auto t0 = std::chrono::steady_clock::now();
    {
        TComm link{std::chrono::milliseconds(responseMs)};
        QObject::connect(&link, &TComm::Message,
                         [&linkLines](const QString& t) { linkLines.push_back(t.toStdString()); });
        link.setBaudRate(19200);
        link.setPort(1);
        DownloadSequence sequence(view, image);
        try {
            sequence.Run(link);
        } catch (const std::exception& e) {
            o.why = std::string("run-time error: ") + e.what();
        }
    }
    o.seconds = bench::Seconds(std::chrono::steady_clock::now() - t0);
    o.reportedComplete = o.why.empty() && view.outcome && view.outcome->Ok() &&
                         std::find(linkLines.begin(), linkLines.end(),
                                   "Firmware Download Complete") != linkLines.end();
    // Asked to end whatever the link reported: after a false success the controller refused the
    // download's end and runs on, and killed at the time-out it would leave no summary.
    const std::string summary = sim.Finish(true, std::chrono::seconds(10));
    std::smatch m;
    if (std::regex_search(summary, m, std::regex("noise: ([0-9]+) replies spoiled"))) {
        o.spoiled = std::stoul(m[1]);
    }
    if (std::regex_search(summary, m, std::regex("([0-9]+) answer late"))) {
        o.late = std::stoul(m[1]);
    }
    o.endAccepted = summary.find("download complete, last ok") != std::string::npos;
    const Bytes flash = ReadFile(flashFile);
    o.flashMatches =
        flash.size() >= image.size() && flash == FlashAfterDownload(image, flash.size());
    if (!o.reportedComplete && o.why.empty()) {
        o.why = view.outcome ? view.outcome->reason : "no end";
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        // Every option takes a value; one left without it is a mistake, not a default.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value && a == "--downloads") {
            opt.downloads = std::atoi(value);
        } else if (value && a == "--noise") {
            opt.noise = std::atof(value);
        } else if (value && a == "--seed") {
            opt.seed = std::strtoull(value, nullptr, 10);
        } else if (value && a == "--clean") {
            opt.clean = std::atoi(value);
        } else if (value && a == "--response-ms") {
            opt.responseMs = std::atoi(value);
        } else if (value && a == "--late") {
            opt.lateMs = std::atoi(value);
        } else if (value && a == "--write-ms") {
            opt.writeMs = std::atoi(value);
        } else if (value && a == "--fault") {
            opt.faults.push_back(value);
        } else {
            std::fprintf(
                stderr,
                "usage: noise_soak_bench [--downloads N] [--noise P] [--seed S] "
                "[--clean N] [--response-ms T] [--late MS] [--write-ms W] [--fault F]...\n");
            return 2;
        }
    }
    TempDataHome home;
    platform::ComPortMap::setAutoNumbering(false);
    QCoreApplication app(argc, argv);
    const std::string bin = QCoreApplication::applicationDirPath().toStdString();
    const std::string simExe = bin + "/ulvo-sim";
    const std::string flashFile = home.Path() + "/flash.bin";

    const Bytes image = ImageLoader::Embedded().bytes;
    std::string more;
    if (opt.lateMs > 0) {
        more += " --noise-late " + std::to_string(opt.lateMs);
    }
    if (opt.writeMs > 0) {
        more += " --write-ms " + std::to_string(opt.writeMs);
    }
    for (const std::string& fault : opt.faults) {
        more += " --fault '" + fault + "'";
    }
    std::printf("noise_soak_bench: %d downloads of the shipped image (%zu bytes) through TComm and "
                "DownloadSequence against ulvo-sim --baud 0 --erase-ms 0 --noise %g (seeds %llu "
                "on)%s; response period %d ms\n",
                opt.downloads, image.size(), opt.noise, static_cast<unsigned long long>(opt.seed),
                more.c_str(), opt.responseMs);
    std::fflush(stdout);

    double cleanSeconds = 0;
    for (int i = 0; i < opt.clean; ++i) {
        const Outcome o = Download(simExe, flashFile, image, opt, std::nullopt);
        if (!o.reportedComplete || !o.flashMatches) {
            std::printf("  clean download %d FAILED: %s\n", i + 1, o.why.c_str());
            return 1;
        }
        std::printf("  clean download %d: complete, %.3f s\n", i + 1, o.seconds);
        cleanSeconds += o.seconds;
    }
    if (opt.clean > 0) {
        cleanSeconds /= opt.clean;
        std::printf("  clean line: %.3f s a download (mean of %d)\n", cleanSeconds, opt.clean);
    }

    int completed = 0, failed = 0, falseSuccesses = 0, lostDownloads = 0;
    unsigned long spoiled = 0, minSpoiled = ~0ul, maxSpoiled = 0, late = 0;
    double noisySeconds = 0;
    for (int i = 0; i < opt.downloads; ++i) {
        const Outcome o = Download(simExe, flashFile, image, opt, opt.seed + i);
        spoiled += o.spoiled;
        late += o.late;
        minSpoiled = std::min(minSpoiled, o.spoiled);
        maxSpoiled = std::max(maxSpoiled, o.spoiled);
        noisySeconds += o.seconds;
        if (o.reportedComplete && o.flashMatches && o.endAccepted) {
            ++completed;
            std::printf("  download %d (seed %llu): complete after %lu spoiled replies, %.3f s\n",
                        i + 1, static_cast<unsigned long long>(opt.seed + i), o.spoiled, o.seconds);
        } else if (o.reportedComplete) {
            ++falseSuccesses;
            std::printf("  download %d (seed %llu): FALSE SUCCESS: reported complete, flash "
                        "%s, the controller %s its end\n",
                        i + 1, static_cast<unsigned long long>(opt.seed + i),
                        o.flashMatches ? "matches the image" : "differs",
                        o.endAccepted ? "accepted" : "refused");
        } else {
            ++failed;
            lostDownloads += o.flashMatches ? 0 : 1;
            std::printf(
                "  download %d (seed %llu): failed after %lu spoiled replies, %.3f s, flash "
                "%s: %s\n",
                i + 1, static_cast<unsigned long long>(opt.seed + i), o.spoiled, o.seconds,
                o.flashMatches ? "matches the image" : "differs", o.why.c_str());
        }
        std::fflush(stdout);
    }
    const int n = std::max(opt.downloads, 1);
    std::printf("  completed: %d\n  failed: %d (flash left differing from the image after %d of "
                "them)\n  false successes: %d   (goal 0: %s)\n",
                completed, failed, lostDownloads, falseSuccesses,
                falseSuccesses == 0 ? "MET" : "MISSED");
    if (opt.downloads > 0) {
        std::printf("  spoiled replies: %lu in all, %.1f a download (from %lu to %lu)\n", spoiled,
                    static_cast<double>(spoiled) / n, minSpoiled, maxSpoiled);
        if (opt.lateMs > 0) {
            std::printf("  of them answers late: %lu in all, %.1f a download\n", late,
                        static_cast<double>(late) / n);
        }
        std::printf("  noisy line: %.3f s a download (mean)\n", noisySeconds / n);
    }
    if (opt.clean > 0 && spoiled > 0) {
        std::printf("  extra time per spoiled reply: %.3f s (response period %d ms)\n",
                    (noisySeconds - cleanSeconds * opt.downloads) / static_cast<double>(spoiled),
                    opt.responseMs);
    } else {
        std::printf("  extra time per spoiled reply: not measured (%s)\n",
                    opt.clean > 0 ? "no reply was spoiled" : "no clean downloads (--clean 0)");
    }
    return falseSuccesses == 0 ? 0 : 1;
}
