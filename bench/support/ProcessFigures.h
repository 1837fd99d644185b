#pragma once

#include <chrono>
#include <sys/time.h>
#include <sys/types.h>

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

// Another process's own processor seconds (utime + stime, its children not counted) and peak
// resident size (VmHWM), from /proc; not valid once it has gone.
struct ProcessSample {
    bool valid = false;
    double cpuSeconds = 0;
    long peakKb = 0;
};
ProcessSample SampleProcess(pid_t pid);

double Seconds(std::chrono::steady_clock::duration d);
double Seconds(const timeval& tv);

} // namespace bench
