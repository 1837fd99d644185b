/*
 * Reads the process's processor time from getrusage and its memory from /proc; subtracting two
 * ProcessCpu snapshots gives the cost of the work between them.
 */
#include "bench/support/ProcessFigures.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>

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
    // The colon makes the match a whole field name; strtol then skips the blanks after it and
    // stops before "kB".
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
    // Pushes the buffered write to the kernel now, so that a refusal shows in the stream state
    // returned.
    out.flush();
    return static_cast<bool>(out);
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Seconds(const timeval& tv) {
    return tv.tv_sec + tv.tv_usec / 1e6;
}

} // namespace bench
