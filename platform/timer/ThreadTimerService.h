#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace platform {

// The per-thread timer service: periodic timers that tick on the thread that created them,
// from that thread's event loop, with a callback that receives the timer's id.
//
// Ids are ours, never Qt's: a reset replaces the Qt timer underneath but keeps the id, so a
// caller that keyed something by the id stays valid. Ids are nonzero; 0 means "refused".
// Each thread has its own instance (ForThisThread); an instance must only be used on its thread.
class ThreadTimerService final : public QObject {
public:
    using TimerId = std::uint32_t;
    // Must not throw; a failure that escapes is dropped so the event loop keeps running.
    using Callback = std::function<void(TimerId)>;

    static ThreadTimerService& ForThisThread();

    ~ThreadTimerService() override;

    // Creates a periodic timer. Periods below one millisecond are raised to one: a zero period
    // would tick on every pass of the event loop and starve everything else. Returns the new
    // timer's id, or 0 when the service refuses (no event loop on this thread, or the refusal
    // seam is set).
    TimerId Start(std::chrono::milliseconds period, Callback callback);

    // Gives a live timer a new period, counted from now; id and callback stay. False when no
    // timer has that id or the service refuses (the old timer is then gone).
    bool Reset(TimerId id, std::chrono::milliseconds period);

    // Destroys a timer. False when no timer has that id. A tick of it that is being delivered
    // right now completes; no later tick comes.
    bool Stop(TimerId id);

    std::size_t Count() const { return timers_.size(); }
    bool IsRunning(TimerId id) const { return timers_.count(id) != 0; }

    // Test seams: make every Start and Reset refuse, and choose the next id handed out (to
    // reach ids of 2^31 and above).
    void SetRefusing(bool refusing) { refusing_ = refusing; }
    void SetNextId(TimerId id) { nextId_ = id; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    ThreadTimerService() = default;
    TimerId NewId();
    int StartQtTimer(std::chrono::milliseconds period);

    struct Entry {
        int qtTimerId;
        Callback callback;
    };
    std::unordered_map<TimerId, Entry> timers_;
    std::unordered_map<int, TimerId> idsByQtTimer_;
    TimerId nextId_ = 1;
    bool refusing_ = false;
};

} // namespace platform
