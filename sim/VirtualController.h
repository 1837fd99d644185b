#pragma once

#include "sim/Bootloader.h"
#include "sim/ComNameLink.h"
#include "sim/ControllerOptions.h"
#include "sim/Frame.h"
#include "sim/FrameAssembler.h"
#include "sim/LineNoise.h"
#include "sim/SimCounters.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// The controller on the far end of a pseudo-terminal. It runs on its own thread, so a test's
// main thread can pump its event loop while the controller answers. Every accessor may be
// called from any thread.
class VirtualController {
public:
    using Clock = std::chrono::steady_clock;

    // Opens the pseudo-terminal, maps the COM name and starts answering. Throws
    // std::runtime_error with the reason when the line or the COM name cannot be set up.
    explicit VirtualController(ControllerOptions options);
    ~VirtualController();
    VirtualController(const VirtualController&) = delete;
    VirtualController& operator=(const VirtualController&) = delete;

    // The device the program opens, e.g. /dev/pts/7.
    const std::string& DevicePath() const { return devicePath_; }
    // The COM name link, or empty when none was asked for (or it is gone).
    std::string ComPath() const;

    std::vector<std::uint8_t> Flash() const;
    SimCounters Counters() const;
    // Everything the program sent, as it arrived, and the good frames decoded from it
    // (the program's acknowledgements included).
    std::vector<std::uint8_t> ReceivedBytes() const;
    std::vector<Frame> ReceivedFrames() const;
    // Everything the controller put on the line.
    std::vector<std::uint8_t> SentBytes() const;

    // Sends raw bytes towards the program, paced like any other output.
    void Inject(std::vector<std::uint8_t> bytes);
    // Closes the controller's end of the line, as an unplugged adapter would; the COM name
    // goes with it.
    void Vanish();
    // Ends the controller and removes the COM name. Safe to call more than once.
    void Stop();
    // True once the controller no longer answers (stopped, vanished, or done after complete).
    bool Finished() const;
    bool WaitFinished(std::chrono::milliseconds timeout) const;

private:
    void Run();
    // Takes the other threads' requests in; false when the controller is to end.
    bool TakeRequests(Clock::time_point now);
    // True once the final answer is out and acknowledged, or its grace time is over.
    bool CompleteSettled(Clock::time_point now);
    // When the next queued byte, delayed answer or frame deadline falls due; empty: none.
    std::optional<Clock::time_point> NextWake() const;
    // Sleeps until the line or a request wakes the thread, or until `until`; false when the
    // wait itself failed.
    bool WaitForLine(std::optional<Clock::time_point> until);
    // Wakes the controller thread to take a request in.
    void Wake();
    void ReadLine(Clock::time_point now);
    void FeedDueBytes(Clock::time_point now);
    // `taken`: when the controller took the frame in (its arrival, or the end of the work
    // before it).
    void Handle(const Frame& frame, Clock::time_point taken);
    void Enqueue(const std::vector<std::uint8_t>& bytes, Clock::time_point start);
    void WriteDue(Clock::time_point now);
    void CloseLine();

    const ControllerOptions options_;
    const Clock::duration byteTime_; // 10 bit times; zero without pacing
    std::string devicePath_;
    int master_ = -1;
    int keepSlave_ = -1;
    int wake_ = -1;

    // Owned by the controller thread.
    FrameAssembler assembler_;
    LineNoise noise_;
    std::deque<std::pair<Clock::time_point, std::uint8_t>> rxQueue_;
    std::deque<std::pair<Clock::time_point, std::uint8_t>> txQueue_;
    std::multimap<Clock::time_point, std::vector<std::uint8_t>> delayed_;
    Clock::time_point rxLineFree_{};
    // The controller takes one frame at a time: until its answer to the last one is out, what
    // arrives waits on the line.
    Clock::time_point busyUntil_{};
    Clock::time_point txLineFree_{};
    bool txBlocked_ = false;
    bool completeAnswered_ = false;
    std::optional<Clock::time_point> graceEnd_;
    std::uint64_t acksAtComplete_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable finishedCv_;
    Bootloader bootloader_;
    std::unique_ptr<ComNameLink> comName_;
    std::vector<std::uint8_t> rxBytes_;
    std::vector<std::uint8_t> txBytes_;
    std::vector<Frame> frames_;
    std::vector<std::vector<std::uint8_t>> injections_;
    bool stopRequested_ = false;
    bool vanishRequested_ = false;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace sim
