#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Two PCs share one station name: the store holds a seq of this station under another
// record_id than this folder's record of that seq. The forwarder stops on it (exit 3), since
// every further record of either PC would clash too, and says so in one line naming both.
class StationClash : public std::runtime_error {
public:
    struct Side {
        std::string record_id;
        std::string host;
        std::string file; // where this PC's record was read; empty for the store's
        std::uint64_t line = 0;
    };

    StationClash(std::string station, std::int64_t seq, Side here, Side stored);

    const std::string& Station() const { return station_; }
    std::int64_t Seq() const { return seq_; }
    const Side& Here() const { return here_; }
    const Side& Stored() const { return stored_; }

private:
    std::string station_;
    std::int64_t seq_;
    Side here_;
    Side stored_;
};
