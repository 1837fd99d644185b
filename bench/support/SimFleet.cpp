/*
 * Starts the controllers one after another, each SimProcess constructor waiting for its banner;
 * when one throws, those already in sims_ are destroyed and so stopped.
 */
#include "bench/support/SimFleet.h"

#include <QCoreApplication>

namespace bench {

SimFleet::SimFleet(int ports, long baud, int eraseMs, const MoreOptions& more) {
    const std::string sim = QCoreApplication::applicationDirPath().toStdString() + "/ulvo-sim";
    for (int n = 1; n <= ports; ++n) {
        std::vector<std::string> args{"--port",     "COM" + std::to_string(n),
                                      "--baud",     std::to_string(baud),
                                      "--erase-ms", std::to_string(eraseMs)};
        if (more) {
            const std::vector<std::string> extra = more(n);
            // Placed after the fleet's own options, so a repeated --baud follows the common one.
            args.insert(args.end(), extra.begin(), extra.end());
        }
        sims_.push_back(std::make_unique<SimProcess>(sim, args));
    }
}

} // namespace bench
