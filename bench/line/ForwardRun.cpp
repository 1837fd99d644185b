/*
 * Launches one forwarder process per station before waiting for the first, then stores each
 * child's time, peak memory and exit status in the order of `stations`. Both summaries at the end
 * read only that stored list.
 */
#include "bench/line/ForwardRun.h"

#include "bench/support/MeasuredChild.h"

#include <algorithm>
#include <chrono>
#include <memory>

ForwardRun::ForwardRun(const std::string& lineTool, const std::vector<Station>& stations,
                       const QString& outFolder) {
    const auto begun = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<bench::MeasuredChild>> children;
    for (const Station& s : stations) {
        const QString out =
            outFolder + "/forward-" + QString::fromStdString(s.conf->Station()) + ".out";
        children.push_back(std::make_unique<bench::MeasuredChild>(
            std::vector<std::string>{lineTool, "forward", "--once", "--records",
                                     s.records.toStdString()},
            out, s.conf->Environment()));
    }
    // The index pairs child with station, because the first loop filled `children` in the order of
    // `stations`.
    for (std::size_t i = 0; i < children.size(); ++i) {
        children[i]->Wait();
        forwarders_.push_back({stations[i].conf->Station(), children[i]->Seconds(),
                               children[i]->PeakMb(), children[i]->Status()});
    }
    // Read after the last wait, so it spans the slowest station and not the sum: children of 3 s
    // and 5 s give about 5.
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
}

double ForwardRun::LargestPeakMb() const {
    double largest = 0;
    for (const Forwarder& f : forwarders_) {
        largest = std::max(largest, f.peakMb);
    }
    return largest;
}

bool ForwardRun::AllDone() const {
    // An empty list also gives true.
    return std::all_of(forwarders_.begin(), forwarders_.end(),
                       [](const Forwarder& f) { return f.status == 0; });
}
