#include "platform/timer/ThreadTimerService.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <algorithm>
#include <limits>
#include <memory>

namespace platform {

namespace {
constexpr std::chrono::milliseconds ShortestPeriod{1};
constexpr std::chrono::milliseconds LongestPeriod{std::numeric_limits<int>::max()};
} // namespace

ThreadTimerService& ThreadTimerService::ForThisThread() {
    thread_local std::unique_ptr<ThreadTimerService> service(new ThreadTimerService);
    return *service;
}

ThreadTimerService::~ThreadTimerService() {
    // At process exit the main thread's instance outlives the application object; stopping Qt
    // timers then would only produce warnings, and the timers go with the process anyway.
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    for (const auto& [qtTimerId, id] : idsByQtTimer_) {
        killTimer(qtTimerId);
    }
}

ThreadTimerService::TimerId ThreadTimerService::NewId() {
    // Skip 0 (the refusal value) and ids still in use after the counter has wrapped.
    while (nextId_ == 0 || timers_.count(nextId_) != 0) {
        ++nextId_;
    }
    return nextId_++;
}

int ThreadTimerService::StartQtTimer(std::chrono::milliseconds period) {
    if (refusing_) {
        return 0;
    }
    const auto bounded = std::clamp(period, ShortestPeriod, LongestPeriod);
    // Precise timers: the coarse kind may fire up to 5 % early or late, which a response
    // time-out measured in seconds would notice.
    return startTimer(bounded, Qt::PreciseTimer);
}

ThreadTimerService::TimerId ThreadTimerService::Start(std::chrono::milliseconds period,
                                                      Callback callback) {
    const int qtTimerId = StartQtTimer(period);
    if (qtTimerId == 0) {
        return 0;
    }
    const TimerId id = NewId();
    timers_.emplace(id, Entry{qtTimerId, std::move(callback)});
    idsByQtTimer_.emplace(qtTimerId, id);
    return id;
}

bool ThreadTimerService::Reset(TimerId id, std::chrono::milliseconds period) {
    auto found = timers_.find(id);
    if (found == timers_.end()) {
        return false;
    }
    killTimer(found->second.qtTimerId);
    idsByQtTimer_.erase(found->second.qtTimerId);
    const int qtTimerId = StartQtTimer(period);
    if (qtTimerId == 0) {
        timers_.erase(found);
        return false;
    }
    found->second.qtTimerId = qtTimerId;
    idsByQtTimer_.emplace(qtTimerId, id);
    return true;
}

bool ThreadTimerService::Stop(TimerId id) {
    auto found = timers_.find(id);
    if (found == timers_.end()) {
        return false;
    }
    killTimer(found->second.qtTimerId);
    idsByQtTimer_.erase(found->second.qtTimerId);
    timers_.erase(found);
    return true;
}

void ThreadTimerService::timerEvent(QTimerEvent* event) {
    const auto owner = idsByQtTimer_.find(event->timerId());
    if (owner == idsByQtTimer_.end()) {
        return;
    }
    const TimerId id = owner->second;
    // A copy: the callback may stop or reset this very timer, which destroys the stored one.
    const Callback callback = timers_.at(id).callback;
    try {
        callback(id);
    } catch (...) {
        // Qt cannot carry an exception through its event loop; the next tick still comes.
    }
}

} // namespace platform
