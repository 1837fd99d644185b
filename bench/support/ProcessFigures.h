#pragma once

#include <chrono>
#include <sys/time.h>

// Figures about this process that the benchmarks print: processor time and resident memory.
namespace bench {

// Seconds of processor time the whole process (all its threads) has used so far, and how often it
// gave the processor up: to wait (voluntary) or because it was taken (involuntary). On a virtual
// machine the system time of a process that mostly waits swings with the host's load from run
// to run; the switches count its wake-ups, which do not.
struct CpuTime {
    double user = 0;
    double system = 0;
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;
    double Total() const { return user + system; }
};
CpuTime ProcessCpu();
CpuTime operator-(const CpuTime& a, const CpuTime& b);

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
long StatusKb(const char* field);
// Resets VmHWM to the current resident size, so a later VmHWM covers only what came after.
bool ResetPeakRss();

double Seconds(std::chrono::steady_clock::duration d);
double Seconds(const timeval& tv);

} // namespace bench
