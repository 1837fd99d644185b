#pragma once

// The timer library's module: the per-thread table that turns a system timer id back into the
// running TimerObject, the callback the timer service calls, and thin wrappers over the
// service. Library-internal.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace pulsix {

class TimerObject;

namespace modTimer {

using SystemTimerId = std::uint32_t;

// Keyed by the decimal text of the id read as a signed 32-bit number ("-2147483648" for
// 0x80000000); the item is the object's address, held without a counted reference, so the
// object removes its own entry before it goes.
using TimerTable = std::unordered_map<std::string, std::uintptr_t>;

// This thread's table; created empty by the first TimerObject constructed on the thread.
// Null before that.
TimerTable* ActiveTimers();
void EnsureActiveTimers();

std::string KeyOf(SystemTimerId id);

// Both throw platform::RunTimeError: entering a key twice is error 457, removing a key that is
// not there error 5, as the keyed collection they stand for does.
void Enter(SystemTimerId id, TimerObject* object);
void Remove(SystemTimerId id);

// 0 when the service refuses.
SystemTimerId StartSystemTimer(std::int32_t periodMs);
void StopSystemTimer(SystemTimerId id);
void ResetSystemTimer(std::int32_t periodMs, SystemTimerId id);

// Called by the timer service for every tick. Nothing that fails in here leaves it.
void TimerProc(SystemTimerId id) noexcept;

} // namespace modTimer
} // namespace pulsix
