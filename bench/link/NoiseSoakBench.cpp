// Soak of the link on a noisy line: N whole downloads of the shipped image through the real
// link and download sequence (as the window runs them, without the window) against ulvo-sim as
// a process of its own, unpaced, spoiling each reply with probability P (--noise). After each
// download the controller's flash is compared with the image.
//
// Reported: each download as it ends; then downloads completed, failed (and how many of those
// left the controller's flash differing from the image), and false successes (the link reported
// a completed download while the controller's flash differs from the image; must be 0), replies
// spoiled (and how many of them as answers that came late), and the extra time per spoiled reply
// against clean downloads of the same image.
//
// Usage: noise_soak_bench [--downloads N] [--noise P] [--seed S] [--clean N] [--response-ms T]
//                         [--late MS]
//   The response period defaults to 250 ms instead of the program's 5000 ms, so that each lost
//   reply costs a quarter second rather than five and a soak of 100 downloads fits in minutes.
//   --late MS: one way the noise spoils a reply is then to send it MS to 2*MS late
//   (ulvo-sim --noise-late); past the response period, the link has sent the frame again by then
//   and the controller answers both transmissions. Default 0: no reply comes late.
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
};

struct Outcome {
    bool reportedComplete = false;
    bool flashMatches = false;
    double seconds = 0;
    unsigned long spoiled = 0;
    unsigned long late = 0;
    std::string why;
};

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Outcome Download(const std::string& simExe, const std::string& flashFile, const Bytes& image,
                 double noise, std::uint64_t seed, int responseMs, int lateMs) {
    std::remove(flashFile.c_str());
    std::vector<std::string> args{
        "--port",      "COM1",   "--baud", "0", "--erase-ms", "0", "--exit-after-complete",
        "--flash-out", flashFile};
    if (noise > 0) {
        args.insert(args.end(), {"--noise", std::to_string(noise), "--seed", std::to_string(seed)});
        if (lateMs > 0) {
            args.insert(args.end(), {"--noise-late", std::to_string(lateMs)});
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
    const std::string summary = sim.Finish(!o.reportedComplete, std::chrono::seconds(10));
    std::smatch m;
    if (std::regex_search(summary, m, std::regex("noise: ([0-9]+) replies spoiled"))) {
        o.spoiled = std::stoul(m[1]);
    }
    if (std::regex_search(summary, m, std::regex("([0-9]+) answer late"))) {
        o.late = std::stoul(m[1]);
    }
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
        } else {
            std::fprintf(stderr, "usage: noise_soak_bench [--downloads N] [--noise P] [--seed S] "
                                 "[--clean N] [--response-ms T] [--late MS]\n");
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
    std::printf("noise_soak_bench: %d downloads of the shipped image (%zu bytes) through TComm and "
                "DownloadSequence against ulvo-sim --baud 0 --erase-ms 0 --noise %g (seeds %llu "
                "on) --noise-late %d; response period %d ms\n",
                opt.downloads, image.size(), opt.noise, static_cast<unsigned long long>(opt.seed),
                opt.lateMs, opt.responseMs);
    std::fflush(stdout);

    double cleanSeconds = 0;
    for (int i = 0; i < opt.clean; ++i) {
        const Outcome o = Download(simExe, flashFile, image, 0, 0, opt.responseMs, 0);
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
        const Outcome o =
            Download(simExe, flashFile, image, opt.noise, opt.seed + i, opt.responseMs, opt.lateMs);
        spoiled += o.spoiled;
        late += o.late;
        minSpoiled = std::min(minSpoiled, o.spoiled);
        maxSpoiled = std::max(maxSpoiled, o.spoiled);
        noisySeconds += o.seconds;
        if (o.reportedComplete && o.flashMatches) {
            ++completed;
            std::printf("  download %d (seed %llu): complete after %lu spoiled replies, %.3f s\n",
                        i + 1, static_cast<unsigned long long>(opt.seed + i), o.spoiled, o.seconds);
        } else if (o.reportedComplete) {
            ++falseSuccesses;
            std::printf("  download %d (seed %llu): FALSE SUCCESS: reported complete, flash "
                        "differs\n",
                        i + 1, static_cast<unsigned long long>(opt.seed + i));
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
