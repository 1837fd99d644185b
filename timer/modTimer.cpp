/*
 * Links the thread's timer service to the TimerObjects that own the timers. A TimerObject starts a
 * system timer and enters the returned id with its own address in a thread-local table; on a tick
 * TimerProc looks the id up and raises the event on that object. Table and service are both
 * reached through the current thread, so a timer has to be started, re-timed and stopped on the
 * same thread.
 */
#include "timer/modTimer.h"

#include "platform/error/RunTimeError.h"
#include "platform/timer/ThreadTimerService.h"
#include "timer/TimerObject.h"

#include <chrono>
#include <memory>

namespace pulsix::modTimer {

namespace {
thread_local std::unique_ptr<TimerTable> activeTimers;
constexpr const char* Source = "Pulsix";
} // namespace

TimerTable* ActiveTimers() {
    return activeTimers.get();
}

void EnsureActiveTimers() {
    if (!activeTimers) {
        activeTimers = std::make_unique<TimerTable>();
    }
}

// Enter, Remove and TimerProc must all use this form or look-ups miss; id 4294967295 becomes "-1".
std::string KeyOf(SystemTimerId id) {
    return std::to_string(static_cast<std::int32_t>(id));
}

void Enter(SystemTimerId id, TimerObject* object) {
    EnsureActiveTimers();
    const bool added =
        activeTimers->emplace(KeyOf(id), reinterpret_cast<std::uintptr_t>(object)).second;
    // emplace leaves an existing entry untouched, so on a duplicate id the first object keeps its
    // place.
    if (!added) {
        throw platform::RunTimeError(
            457, Source, "Timer " + KeyOf(id) + " is already running for another timer object.");
    }
}

void Remove(SystemTimerId id) {
    if (activeTimers == nullptr || activeTimers->erase(KeyOf(id)) == 0) {
        throw platform::RunTimeError(platform::errors::InvalidArgument, Source,
                                     "Timer " + KeyOf(id) + " is not running.");
    }
}

SystemTimerId StartSystemTimer(std::int32_t periodMs) {
    return platform::ThreadTimerService::ForThisThread().Start(std::chrono::milliseconds(periodMs),
                                                               &TimerProc);
}

void StopSystemTimer(SystemTimerId id) {
    platform::ThreadTimerService::ForThisThread().Stop(id);
}

void ResetSystemTimer(std::int32_t periodMs, SystemTimerId id) {
    platform::ThreadTimerService::ForThisThread().Reset(id, std::chrono::milliseconds(periodMs));
}

void TimerProc(SystemTimerId id) noexcept {
    // Stays null when the look-up itself throws, and the tick is then dropped.
    TimerObject* object = nullptr;
    try {
        if (activeTimers != nullptr) {
            const auto found = activeTimers->find(KeyOf(id));
            if (found != activeTimers->end()) {
                object = reinterpret_cast<TimerObject*>(found->second);
            }
        }
    } catch (...) {
    }
    // A tick that was already on its way when its timer stopped finds no entry and raises
    // nothing. From here on the table is not looked at again, so the handlers may stop or
    // re-time the object that ticked.
    if (object != nullptr) {
        // TimerProc is noexcept, so an exception passing this point would end the program.
        try {
            RaiseTimer(*object);
        } catch (...) {
        }
    }
}

} // namespace pulsix::modTimer
