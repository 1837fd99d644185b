#pragma once

#include <optional>
#include <string>

namespace platform {

// This process's file descriptors against its limit (RLIMIT_NOFILE). A program that runs one
// worker process per port holds a few descriptors for each while it runs (measured for a
// worker started through QProcess: its output and error pipes, its input, its process
// descriptor, and until it has started the pipe that tells so), so the soft limit, 1024 by
// default, bounds how many ports one run can drive.
class DescriptorRoom {
public:
    // Measured for a worker started through QProcess. What one running worker holds in its
    // parent while the others are being started: its output, error and input pipes, its
    // process descriptor, and the pipe that tells it has started.
    static constexpr long PerWorker = 5;
    // What a start needs free for a moment: both ends of those pipes before the child takes
    // its own.
    static constexpr long StartNeed = 8;
    // Kept free beside the workers for the run's own: its cancel signals, the records file, a
    // lost worker's record.
    static constexpr long Spare = 4;

    // Lifts the soft limit to the hard one, as far as the system lets this process; a limit
    // that cannot be lifted stays as it was. Returns the soft limit then.
    static long RaiseToHard();
    // The soft limit.
    static long Limit();
    // Descriptors open now.
    static long Open();
    // How many more workers this process can start one after another and run side by side.
    static long WorkersThatFit();
    // The line that says `ports` workers side by side do not fit and how many do; nothing
    // when they fit.
    static std::optional<std::string> Refusal(long ports);
    // Whether one more worker can be started now; when not, its start would fail with
    // "Too many open files".
    static bool RoomToStart();
};

} // namespace platform
