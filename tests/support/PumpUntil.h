#pragma once

#include <chrono>
#include <functional>

// How long any wait in a test may last before it counts as a hang. It only catches a hang, so it
// is generous: three full downloads at once under sanitizers on a loaded two-core machine fit in
// it. CTest's limit per test program (tests/support/CMakeLists.txt) lies well above it, so a hang
// is reported by the wait that hung, not by a killed program.
inline constexpr std::chrono::seconds HangCeiling{240};
inline constexpr int HangCeilingMs = std::chrono::milliseconds(HangCeiling).count();

// Runs the event loop until `done` holds or the time is up; true when `done` held.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = HangCeiling);

// Posts an event to this thread and runs the event loop until it has been delivered. Posted
// events are delivered in order, so everything posted before it has been delivered too, and the
// loop has made at least one full pass over timers and devices: the way to show that a queued
// call or a notification did not come. False only when it hung.
[[nodiscard]] bool PumpRoundTrip();

// Runs the event loop until a precise timer of `period`, started now, has fired. Qt delivers the
// due timers of a thread in the order of their deadlines, however late the loop gets to run, so
// every timer of this thread due earlier has fired by then: the way to show that a timer did not
// tick, without betting on how busy the machine is. False only when it hung.
[[nodiscard]] bool PumpPastTimersDueWithin(std::chrono::milliseconds period);
