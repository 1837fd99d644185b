#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// Kept free of Qt so that it can run before the application object exists.
namespace bench {

// The virtual controller as a process of its own (ulvo-sim), so that the CPU time the benchmark
// measures with RUSAGE_SELF is the program's alone.
class SimProcess {
public:
    // Starts the executable and waits for its banner line; throws std::runtime_error with what
    // it printed when it does not come up in time.
    SimProcess(const std::string& executable, const std::vector<std::string>& args,
               std::chrono::milliseconds startTimeout = std::chrono::seconds(10));
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& Banner() const { return banner_; }
    pid_t Pid() const { return pid_; }

    // Waits for the process to end (asking it to with SIGTERM first when `terminate`), and
    // returns what it printed after the banner. Past the timeout it is killed.
    std::string Finish(bool terminate, std::chrono::milliseconds timeout);
    int ExitStatus() const { return status_; }
    // The controller's own CPU seconds (user + system), known after Finish.
    double CpuSeconds() const { return cpuSeconds_; }

private:
    bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    std::string banner_;
    int status_ = -1;
    double cpuSeconds_ = 0;
};

} // namespace bench
