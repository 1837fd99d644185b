/*
 * Takes processor time and memory figures from getrusage and from the text files under /proc. For
 * the cost of a stretch of work, call ProcessCpu before and after it and subtract; for its peak
 * memory, call ResetPeakRss first and read VmHWM through StatusKb at the end. SampleProcess
 * gathers similar figures for another process by its pid.
 */
#include "bench/support/ProcessFigures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

CpuTime ProcessCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {Seconds(usage.ru_utime), Seconds(usage.ru_stime), usage.ru_nvcsw, usage.ru_nivcsw};
}

CpuTime operator-(const CpuTime& a, const CpuTime& b) {
    return {a.user - b.user, a.system - b.system, a.voluntarySwitches - b.voluntarySwitches,
            a.involuntarySwitches - b.involuntarySwitches};
}

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon makes the whole name match, not just its beginning.
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
        }
    }
    return -1;
}

bool ResetPeakRss() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // Flushing makes the write happen now, so a refusal by the kernel shows in the stream's state
    // returned below.
    out.flush();
    return static_cast<bool>(out);
}

ProcessSample SampleProcess(pid_t pid) {
    ProcessSample sample;
    if (pid <= 0) {
        return sample;
    }
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream stat(folder + "/stat");
    std::string text;
    std::getline(stat, text);
    // The name in parentheses may hold blanks; the fields after it: state (3rd) ... utime
    // (14th) stime (15th).
    const auto close = text.rfind(')');
    // The search runs from the end because the name may itself contain a closing parenthesis.
    if (close == std::string::npos) {
        return sample;
    }
    // Skipping the parenthesis and the blank after it makes the first word read field 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks[2] = {0, 0};
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14 || n == 15) {
            ticks[n - 14] = std::strtod(field.c_str(), nullptr);
        }
    }
    static const double perSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    sample.cpuSeconds = (ticks[0] + ticks[1]) / perSecond;
    std::ifstream status(folder + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            sample.peakKb = std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    // A process that has ended but is not yet reaped has no VmHWM line, so its peak stays 0 and
    // the sample is not valid.
    sample.valid = sample.peakKb > 0;
    return sample;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Seconds(const timeval& tv) {
    return tv.tv_sec + tv.tv_usec / 1e6;
}

} // namespace bench
