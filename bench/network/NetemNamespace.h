#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// A network namespace joined to this one by a veth pair whose two ends each hold back every
// packet they send by a fixed delay (netem), so a server started inside is reached over a
// slow network: the round trip grows by twice the delay. Made with `ip` and `tc` (iproute2) on
// construction, removed with its veth pair on destruction, also after a failure half way.
// Processes started inside must have ended before it goes.
class NetemNamespace {
public:
    // Why this machine cannot make one (not root, no iproute2), or nothing when it may.
    static std::optional<std::string> Unavailable();

    // Throws std::runtime_error with the failing command and its own words (e.g. tc's, when the
    // kernel has no netem), having removed whatever it had made.
    explicit NetemNamespace(std::chrono::milliseconds delayEachWay);
    ~NetemNamespace();
    NetemNamespace(const NetemNamespace&) = delete;
    NetemNamespace& operator=(const NetemNamespace&) = delete;

    // The address of the inside end, reachable from here.
    const std::string& InsideAddress() const { return insideAddress_; }
    // The command that runs a program inside: append the program and its arguments.
    std::vector<std::string> Launcher() const;
    // What tc reports for the delay on both ends, for the output.
    std::string Describe() const;

private:
    void Remove();

    std::string name_;
    std::string hostLink_;
    std::string insideLink_;
    std::string hostAddress_;
    std::string insideAddress_;
};

} // namespace bench
