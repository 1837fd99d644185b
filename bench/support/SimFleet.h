#pragma once

#include "bench/support/SimProcess.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// One ulvo-sim process (from this program's folder) on each of COM1 to COM<ports>, as a station
// drives them in the field. Each runs at the line rate and erase time given, with the options
// `more(n)` adds for COM<n>. They end with the fleet.
class SimFleet {
public:
    using MoreOptions = std::function<std::vector<std::string>(int port)>;

    // Needs the application object, for the program's folder. Throws std::runtime_error when a
    // controller does not come up.
    SimFleet(int ports, long baud, int eraseMs, const MoreOptions& more = {});

private:
    std::vector<std::unique_ptr<SimProcess>> sims_;
};

} // namespace bench
